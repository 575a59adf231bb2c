// A real backend client whose requests go nowhere: each one is recorded and answered with a fixed
// response, and the session it starts with (if any) is a stored one for "u1".
import { createBackendClient, sessionStorageKey, type BackendClient } from "../cloud/client";

export interface RecordedRequest {
  url: string;
  method?: string;
  headers: Headers;
  body: unknown;
}

export function recordingClient(options: {
  url: string;
  projectKey: string;
  /** The stored session's access token; none signed in when null. */
  token: string | null;
  status: number;
  body: string;
}): { client: BackendClient; dataRequests: () => RecordedRequest[] } {
  const { url, projectKey, token, status, body } = options;
  const seen: RecordedRequest[] = [];
  const client = createBackendClient(
    { url, anonKey: projectKey },
    {
      storage: {
        getItem: (name: string) =>
          token && name === sessionStorageKey(url)
            ? JSON.stringify({
                access_token: token,
                refresh_token: "r",
                token_type: "bearer",
                expires_in: 3600,
                expires_at: Math.floor(Date.now() / 1000) + 3600,
                user: { id: "u1" },
              })
            : null,
        setItem: () => {},
        removeItem: () => {},
      },
      fetch: async (input, init) => {
        seen.push({ url: String(input), method: init?.method, headers: new Headers(init?.headers), body: init?.body });
        return new Response(body, { status, headers: { "Content-Type": "application/json" } });
      },
    },
  )!;
  client.auth.stopAutoRefresh();
  // The data API's requests only (the sign-in client may ask for its own things).
  return { client, dataRequests: () => seen.filter((request) => request.url.includes("/rest/v1/")) };
}

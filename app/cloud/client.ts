// The one connection object to the backend, created on first use from the build's settings.

import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { buildSettings, type BackendSettings } from "./settings";

export type BackendClient = SupabaseClient;

/** Key-value storage for the session; the page's local storage unless a test passes its own. */
export interface SessionStorage {
  getItem(key: string): string | null | Promise<string | null>;
  setItem(key: string, value: string): void | Promise<void>;
  removeItem(key: string): void | Promise<void>;
}

export interface ClientEnvironment {
  storage?: SessionStorage;
  /** A WebSocket class where the runtime has none (Node 20). */
  webSocket?: unknown;
  /** The fetch every request goes through; the runtime's unless given. */
  fetch?: typeof fetch;
}

/**
 * The fetch the client sends through: the project key goes only in `apikey`. While nobody is signed
 * in the official client also puts the key in `Authorization`, where a publishable key (not a JWT)
 * does not belong; a user's token there is left as it is.
 */
export function projectKeyOnlyInApikey(projectKey: string, inner: typeof fetch): typeof fetch {
  return (input, init) => {
    const headers = new Headers(
      init?.headers ?? (input instanceof Request ? input.headers : undefined),
    );
    if (headers.get("Authorization") !== `Bearer ${projectKey}`) return inner(input, init);
    headers.delete("Authorization");
    return inner(input, { ...init, headers });
  };
}

/** A client for the given settings, or null when either setting is empty. */
export function createBackendClient(
  settings: BackendSettings,
  environment: ClientEnvironment = {},
): BackendClient | null {
  if (settings.url === "" || settings.anonKey === "") return null;
  return createClient(settings.url, settings.anonKey, {
    auth: {
      persistSession: true,
      autoRefreshToken: true,
      detectSessionInUrl: true,
      // The session comes back in the address of the returning link, so that a link opened in
      // any browser window (or handed to the desktop window) can sign in without a code verifier.
      flowType: "implicit",
      ...(environment.storage ? { storage: environment.storage } : {}),
    },
    global: {
      fetch: projectKeyOnlyInApikey(
        settings.anonKey,
        environment.fetch ?? ((input, init) => fetch(input, init)),
      ),
    },
    ...(environment.webSocket
      ? { realtime: { transport: environment.webSocket as never } }
      : {}),
  });
}

let shared: BackendClient | null | undefined;

/** The page's single client (null without settings); created on first use, kept until the page closes. */
export function getBackendClient(): BackendClient | null {
  if (shared === undefined) shared = createBackendClient(buildSettings);
  return shared;
}

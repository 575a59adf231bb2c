// The one connection object to the backend, created on first use from the build's settings.
//
// It is put together from the official client's own packages (sign-in, data API, realtime,
// functions) rather than the all-in-one client, whose file storage and analytics-catalogue
// clients the page never calls but would ship in every script.

import { GoTrueClient } from "@supabase/auth-js";
import { FunctionsClient } from "@supabase/functions-js";
import { PostgrestClient } from "@supabase/postgrest-js";
import {
  RealtimeClient,
  type RealtimeChannel,
  type RealtimeChannelOptions,
  type RealtimeClientOptions,
  type RealtimeRemoveChannelResponse,
} from "@supabase/realtime-js";
import { buildSettings, type BackendSettings } from "./settings";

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
 * in the sign-in client puts the key in `Authorization` too, where a publishable key (not a JWT)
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

/**
 * The fetch of the data API and the functions: the project key as `apikey`, and the signed-in
 * user's token as bearer when there is one (a caller's own `Authorization` wins).
 */
export function withSession(
  projectKey: string,
  sessionToken: () => Promise<string | null>,
  inner: typeof fetch,
): typeof fetch {
  return async (input, init) => {
    const token = await sessionToken();
    const headers = new Headers(init?.headers);
    if (!headers.has("apikey")) headers.set("apikey", projectKey);
    if (!headers.has("Authorization") && token) headers.set("Authorization", `Bearer ${token}`);
    return inner(input, { ...init, headers });
  };
}

/**
 * Where the session is kept: the same key the all-in-one client used (`sb-<first label of the
 * host>-auth-token`), so a session stored by an earlier build is still found.
 */
export function sessionStorageKey(backendUrl: string): string {
  return `sb-${new URL(backendUrl).hostname.split(".")[0]}-auth-token`;
}

/** What the data API says of a failed call. */
export interface RpcError {
  message: string;
  code?: string;
  details?: string | null;
  hint?: string | null;
}

export interface RpcAnswer {
  data: unknown;
  error: RpcError | null;
  status: number;
}

/** The backend as the page uses it: sign-in, tables and functions of the data API, realtime, functions. */
export class BackendClient {
  readonly auth: GoTrueClient;
  readonly realtime: RealtimeClient;
  private readonly rest: PostgrestClient;
  private readonly restUrl: string;
  private readonly dataFetch: typeof fetch;
  private readonly functionsUrl: string;
  private realtimeToken: string | undefined;

  constructor(settings: BackendSettings, environment: ClientEnvironment = {}) {
    const base = new URL(settings.url.endsWith("/") ? settings.url : `${settings.url}/`);
    const key = settings.anonKey;
    const network = projectKeyOnlyInApikey(
      key,
      environment.fetch ?? ((input, init) => fetch(input, init)),
    );

    this.auth = new GoTrueClient({
      url: new URL("auth/v1", base).href,
      headers: { Authorization: `Bearer ${key}`, apikey: key },
      storageKey: sessionStorageKey(base.href),
      persistSession: true,
      autoRefreshToken: true,
      detectSessionInUrl: true,
      // The session comes back in the address of the returning link, so that a link opened in
      // any browser window (or handed to the desktop window) can sign in without a code verifier.
      flowType: "implicit",
      ...(environment.storage ? { storage: environment.storage } : {}),
      fetch: network,
    });

    const sessionToken = async () => (await this.auth.getSession()).data.session?.access_token ?? null;
    this.dataFetch = withSession(key, sessionToken, network);
    this.restUrl = new URL("rest/v1", base).href;
    this.rest = new PostgrestClient(this.restUrl, { fetch: this.dataFetch });
    this.functionsUrl = new URL("functions/v1", base).href;

    const realtimeUrl = new URL("realtime/v1", base);
    realtimeUrl.protocol = realtimeUrl.protocol.replace("http", "ws");
    const realtimeOptions: RealtimeClientOptions = {
      params: { apikey: key },
      accessToken: async () => (await sessionToken()) ?? key,
      fetch: this.dataFetch,
      ...(environment.webSocket ? { transport: environment.webSocket as never } : {}),
    };
    this.realtime = new RealtimeClient(realtimeUrl.href, realtimeOptions);

    // The realtime socket joins with the user's token and follows its refreshes and the sign-out.
    this.auth.onAuthStateChange((event, session) => {
      const token = session?.access_token;
      if (
        (event === "TOKEN_REFRESHED" || event === "SIGNED_IN" || event === "INITIAL_SESSION") &&
        this.realtimeToken !== token
      ) {
        this.realtimeToken = token;
        void this.realtime.setAuth(token);
      } else if (event === "SIGNED_OUT") {
        this.realtimeToken = undefined;
        void this.realtime.setAuth();
      }
    });
  }

  from(relation: string) {
    return this.rest.from(relation);
  }

  schema(name: string) {
    return this.rest.schema(name);
  }

  rpc(fn: string, args: Record<string, unknown> = {}, options?: Parameters<PostgrestClient["rpc"]>[2]) {
    return this.rest.rpc(fn, args, options);
  }

  /**
   * `rpc` with the arguments already written as JSON text: the household's document, whose text the
   * page keeps, is not written out again (the data API's client writes every value through a
   * replacer, the slowest way JSON.stringify has). Answers what `rpc` answers: the function's
   * result, or the error the data API sent and the status; throws where the network fails.
   */
  async rpcJson(fn: string, argsJson: string): Promise<RpcAnswer> {
    const response = await this.dataFetch(`${this.restUrl}/rpc/${encodeURIComponent(fn)}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: argsJson,
    });
    const text = await response.text();
    let body: unknown = null;
    try {
      body = text === "" ? null : JSON.parse(text);
    } catch {
      body = response.ok ? text : { message: text };
    }
    if (response.ok) return { data: body, error: null, status: response.status };
    const error = typeof body === "object" && body !== null ? (body as RpcError) : { message: String(body ?? response.statusText) };
    return { data: null, error, status: response.status };
  }

  get functions(): FunctionsClient {
    return new FunctionsClient(this.functionsUrl, { customFetch: this.dataFetch });
  }

  channel(name: string, options: RealtimeChannelOptions = { config: {} }): RealtimeChannel {
    return this.realtime.channel(name, options);
  }

  getChannels(): RealtimeChannel[] {
    return this.realtime.getChannels();
  }

  removeChannel(channel: RealtimeChannel): Promise<RealtimeRemoveChannelResponse> {
    return this.realtime.removeChannel(channel);
  }

  removeAllChannels(): Promise<RealtimeRemoveChannelResponse[]> {
    return this.realtime.removeAllChannels();
  }
}

/** Whether the settings name a backend: a client is made only when both are given. */
export function hasBackend(settings: BackendSettings): boolean {
  return settings.url !== "" && settings.anonKey !== "";
}

/** A client for the given settings, or null when either setting is empty. */
export function createBackendClient(
  settings: BackendSettings,
  environment: ClientEnvironment = {},
): BackendClient | null {
  if (!hasBackend(settings)) return null;
  return new BackendClient(settings, environment);
}

let shared: BackendClient | null | undefined;

/** The page's single client (null without settings); created on first use, kept until the page closes. */
export function getBackendClient(): BackendClient | null {
  if (shared === undefined) shared = createBackendClient(buildSettings);
  return shared;
}

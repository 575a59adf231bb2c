// Signing in with an e-mailed link or code, signing out, and the auth side as the watcher sees it.

import { isAuthRetryableFetchError } from "@supabase/auth-js";
import { toAuthUser } from "./authUser";
import { getBackendClient, type BackendClient } from "./client";
import { notConfiguredMessage } from "./settings";
import type { AuthSource } from "./userWatcher";

/**
 * Where the link in the e-mail returns to: the origin of the page the app runs in. On the desktop's
 * own scheme the origin alone ("kinnest://app") has an empty path, and the service appends the
 * session to it as given, which is not an address the window can be started with; there the root
 * address "kinnest://app/" is named instead.
 */
export function signInRedirect(
  location: Pick<Location, "origin" | "protocol"> | undefined = globalThis.location,
): string {
  if (!location) return "";
  return location.protocol === "http:" || location.protocol === "https:"
    ? location.origin
    : `${location.origin}/`;
}

/** Asks the auth service to e-mail a one-time sign-in link (and code) to the address. */
export async function sendSignInLink(
  email: string,
  client: BackendClient | null = getBackendClient(),
  redirectTo: string = signInRedirect(),
): Promise<void> {
  if (!client) throw new Error(notConfiguredMessage);
  const { error } = await client.auth.signInWithOtp({
    email,
    options: { emailRedirectTo: redirectTo, shouldCreateUser: true },
  });
  if (error) {
    console.error("sendSignInLink > otp:", error);
    throw error;
  }
}

export const verifyFallbackMessage = "Could not verify the code.";

/** Signs in with the 6-digit code from the sign-in e-mail. */
export async function verifySignInCode(
  email: string,
  code: string,
  client: BackendClient | null = getBackendClient(),
): Promise<void> {
  if (!client) throw new Error(notConfiguredMessage);
  const { error } = await client.auth.verifyOtp({ email, token: code, type: "email" });
  if (error) {
    console.error("verifySignInCode > verify:", error);
    throw new Error(error.message || verifyFallbackMessage);
  }
}

/**
 * Ends all of the user's sessions. The client removes the stored session when the service agrees
 * or no longer knows it (401, 403, 404) and keeps it otherwise; nothing is shown either way.
 */
export async function signOut(client: BackendClient | null = getBackendClient()): Promise<void> {
  if (!client) return;
  try {
    await client.auth.signOut({ scope: "global" });
  } catch (thrown) {
    console.warn("signOut failed:", thrown);
  }
}

/** The auth side for `UserWatcher`; null without a client. */
export function authSource(client: BackendClient | null): AuthSource | null {
  if (!client) return null;
  return {
    async currentUser() {
      const { data, error } = await client.auth.getUser();
      // The client reports a request that got no answer (offline, 5xx) as an error value; that
      // is a failure that leaves the user as the stored session's state change reports it.
      if (error && isAuthRetryableFetchError(error)) throw error;
      return toAuthUser(data.user);
    },
    onUserChange(listener) {
      const { data } = client.auth.onAuthStateChange((_event, session) =>
        listener(toAuthUser(session?.user)),
      );
      return () => data.subscription.unsubscribe();
    },
  };
}

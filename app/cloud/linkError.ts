// A sign-in link that was used already or has expired returns to the app with the auth service's
// refusal in the address ("#error=access_denied&error_code=otp_expired&error_description=…").
// The client keeps any stored session and leaves the address as it is; the sign-in card shows the
// refusal so that the person knows to ask for a new link.

/** The service's description of a refused link in an address fragment or query, or null. */
export function linkErrorFrom(part: string): string | null {
  const params = new URLSearchParams(part.replace(/^[#?]/, ""));
  if (!params.has("error") && !params.has("error_code") && !params.has("error_description")) {
    return null;
  }
  return params.get("error_description") || params.get("error") || params.get("error_code");
}

/** Reads a refused link from the page address once, and takes it out of the address. */
export function takeLinkError(): string | null {
  if (typeof location === "undefined") return null;
  const message = linkErrorFrom(location.hash) ?? linkErrorFrom(location.search);
  if (message !== null && typeof history !== "undefined") {
    history.replaceState(history.state, "", location.pathname);
  }
  return message;
}

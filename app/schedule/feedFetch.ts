// Downloading a feed's file. Most calendar hosts send no cross-origin headers, so in the desktop window
// the page asks the shell, which downloads the file itself (see src/feed_fetcher.h) and answers on the
// app's own origin with the host's status and body. In a plain browser the page fetches directly.

/** The path on the app's origin that the desktop shell answers with a downloaded feed. */
export const shellFeedPath = "/desktop/feed";
/** Set on the shell's answer when it could not download the feed; the body then says why. */
export const shellFailureHeader = "Kinnest-Feed-Failure";

export interface FeedFetchOptions {
  fetch?: typeof globalThis.fetch;
  /** The origin of the page; the desktop window's is kinnest://app. */
  origin?: string;
}

/** Whether the page runs in the desktop window, whose shell downloads feeds. */
export function inDesktopWindow(origin: string): boolean {
  return origin === "kinnest://app";
}

/**
 * The address to request for a typed one: webcal:// is the calendar hosts' name for https://. An
 * address that is not absolute throws the platform's own error instead of resolving against the page.
 */
export function feedRequestAddress(typed: string): string {
  const url = new URL(typed);
  if (url.protocol === "webcal:") return new URL("https:" + url.href.slice("webcal:".length)).href;
  return url.href;
}

/** The text of the feed file at `address`; fails with "Feed responded with <status>" on an HTTP error. */
export async function fetchFeedText(address: string, options: FeedFetchOptions = {}): Promise<string> {
  const fetcher = options.fetch ?? globalThis.fetch.bind(globalThis);
  const origin = options.origin ?? globalThis.location?.origin ?? "";
  const target = feedRequestAddress(address);
  if (!inDesktopWindow(origin)) return responseText(await fetcher(target));
  const response = await fetcher(`${origin}${shellFeedPath}?url=${encodeURIComponent(target)}`);
  if (response.headers.get(shellFailureHeader) !== null) throw new Error(await response.text());
  return responseText(response);
}

async function responseText(response: Response): Promise<string> {
  if (!response.ok) throw new Error(`Feed responded with ${response.status}`);
  return response.text();
}

/** Reads the text of a feed's file; `fetchFeedText` unless a test gives another. */
export type FeedTextSource = (address: string) => Promise<string>;

import { describe, expect, it, vi } from "vitest";
import { feedRequestAddress, fetchFeedText, shellFailureHeader } from "./feedFetch";

function answering(response: () => Response) {
  return vi.fn(async (_input: RequestInfo | URL, _init?: RequestInit) => response());
}

describe("feedRequestAddress", () => {
  it.each([
    ["https://example.org/school.ics", "https://example.org/school.ics"],
    ["http://example.org/a b.ics", "http://example.org/a%20b.ics"],
    ["webcal://Example.org/club.ics?key=1", "https://example.org/club.ics?key=1"],
    ["WEBCAL://example.org/x.ics", "https://example.org/x.ics"],
    ["  https://example.org/padded.ics ", "https://example.org/padded.ics"],
  ])("requests %j as %j", (typed, requested) => {
    expect(feedRequestAddress(typed)).toBe(requested);
  });

  it.each(["school.ics", "/feeds/school.ics", "//example.org/x.ics", ""])(
    "throws the platform's own error for the relative %j",
    (typed) => {
      let platform: unknown;
      try {
        new URL(typed);
      } catch (error) {
        platform = error;
      }
      expect(platform).toBeInstanceOf(TypeError);
      expect(() => feedRequestAddress(typed)).toThrow((platform as Error).message);
    },
  );
});

describe("fetchFeedText in a browser", () => {
  const origin = "http://127.0.0.1:4173";

  it("fetches the address itself, with default options", async () => {
    const fetch = answering(() => new Response("BEGIN:VCALENDAR", { status: 200 }));
    await expect(fetchFeedText("webcal://example.org/a.ics", { fetch, origin })).resolves.toBe("BEGIN:VCALENDAR");
    expect(fetch).toHaveBeenCalledWith("https://example.org/a.ics");
  });

  it.each([404, 500, 302, 599])("fails on status %i with the status in the reason", async (status) => {
    const fetch = answering(() => new Response(null, { status }));
    await expect(fetchFeedText("https://example.org/a.ics", { fetch, origin })).rejects.toThrow(
      `Feed responded with ${status}`,
    );
  });

  it("passes a network failure on as it came", async () => {
    const fetch = vi.fn(async () => {
      throw new TypeError("Failed to fetch");
    });
    await expect(fetchFeedText("https://example.org/a.ics", { fetch, origin })).rejects.toThrow("Failed to fetch");
  });

  it("never asks for a relative address", async () => {
    const fetch = answering(() => new Response("x"));
    await expect(fetchFeedText("school.ics", { fetch, origin })).rejects.toBeInstanceOf(TypeError);
    expect(fetch).not.toHaveBeenCalled();
  });
});

describe("fetchFeedText in the desktop window", () => {
  const origin = "kinnest://app";

  it("asks the shell on the app's origin, with the address to download", async () => {
    const fetch = answering(() => new Response("BEGIN:VCALENDAR"));
    await expect(fetchFeedText("webcal://example.org/a b.ics?x=1&y=2", { fetch, origin })).resolves.toBe(
      "BEGIN:VCALENDAR",
    );
    const [asked] = fetch.mock.calls[0];
    const url = new URL(String(asked));
    expect(`${url.protocol}//${url.host}${url.pathname}`).toBe("kinnest://app/desktop/feed");
    expect(url.searchParams.get("url")).toBe("https://example.org/a%20b.ics?x=1&y=2");
  });

  it("reads the host's status passed through", async () => {
    const fetch = answering(() => new Response("gone", { status: 404 }));
    await expect(fetchFeedText("https://example.org/a.ics", { fetch, origin })).rejects.toThrow(
      /^Feed responded with 404$/,
    );
  });

  it("gives the shell's reason when it could not download the feed", async () => {
    const fetch = answering(
      () =>
        new Response("The feed is larger than 5 MiB", { status: 502, headers: { [shellFailureHeader]: "1" } }),
    );
    await expect(fetchFeedText("https://example.org/a.ics", { fetch, origin })).rejects.toThrow(
      /^The feed is larger than 5 MiB$/,
    );
  });
});

import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../testing/deferred";
import { renderScreen } from "../testing/screenHarness";
import type { ScreenProps } from "../state/holder";
import type { Feed, FeedEvent } from "../state/types";
import { FeedsDialog } from "./FeedsDialog";
import type { FeedTextSource } from "./feedFetch";

const now = new Date(2026, 6, 15, 9, 30);

/** A calendar file with all-day events on the given days (YYYYMMDD). */
function ics(...days: string[]): string {
  const events = days.map((d, i) => `BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:${d}\r\nSUMMARY:Event ${i + 1}\r\nEND:VEVENT`);
  return ["BEGIN:VCALENDAR", ...events, "END:VCALENDAR", ""].join("\r\n");
}

function storedFeed(id: string, events: Partial<FeedEvent>[] = [], extra: Partial<Feed> = {}): Feed {
  return {
    id,
    url: `https://example.org/${id}.ics`,
    name: `Feed ${id}`,
    color: "#ff0000",
    lastFetched: "2026-01-01T00:00:00.000Z",
    events: events.map((e, i) => ({ id: `${id}-${i}`, feedId: id, title: "Old", start: "2026-08-01", allDay: true, ...e })),
    ...extra,
  };
}

/** The dialog with a button standing in for the calendar's, which only opens and closes it. */
function WithToggle(props: ScreenProps & { fetchText: FeedTextSource }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open feeds
      </button>
      <FeedsDialog open={open} onClose={() => setOpen(false)} {...props} />
    </>
  );
}

/** The dialog over a real holder. */
function renderDialog(fetchText: FeedTextSource, feeds: Feed[] = []) {
  return renderScreen((props) => <WithToggle {...props} fetchText={fetchText} />, { feeds });
}

const urlBox = () => screen.getByPlaceholderText("https://... .ics") as HTMLInputElement;
const nameBox = () => screen.getByPlaceholderText('e.g. "School calendar"') as HTMLInputElement;
const colorBox = () => document.querySelector<HTMLInputElement>("input[type=color]")!;
const addButton = () => screen.getByRole("button", { name: /Add feed|Importing\.\.\./ }) as HTMLButtonElement;
const errorLine = () => document.querySelector<HTMLElement>("[data-error-line]");
const findErrorLine = () =>
  waitFor(() => {
    const line = errorLine();
    if (!line) throw new Error("no error line yet");
    return line;
  });
const row = (id: string) => document.querySelector<HTMLElement>(`[data-feed-row="${id}"]`)!;

function typeFeed(url: string, name = "") {
  fireEvent.input(urlBox(), { target: { value: url } });
  fireEvent.input(nameBox(), { target: { value: name } });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(now);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("FeedsDialog", () => {
  it("shows its texts, with Add feed disabled until there is an address", () => {
    renderDialog(vi.fn());
    const dialog = screen.getByRole("dialog", { name: "Calendar feeds (iCal)" });
    expect(dialog.textContent).toContain(
      "Paste a public iCal URL (school, sports, Google Calendar private feed). Events appear on the month grid.",
    );
    for (const label of ["Feed URL", "Display name", "Color"]) expect(within(dialog).getByText(label)).toBeTruthy();
    expect(colorBox().value).toBe("#0ea5e9");
    expect(addButton().disabled).toBe(true);
    typeFeed("   ");
    expect(addButton().disabled).toBe(true);
    typeFeed("https://example.org/a.ics");
    expect(addButton().disabled).toBe(false);
    expect(screen.queryByText("Active feeds")).toBeNull();
  });

  it("imports a feed as typed, busy meanwhile, then clears address and name but keeps the colour", async () => {
    const answer = deferred<string>();
    const fetchText = vi.fn(() => answer.promise);
    const view = renderDialog(fetchText);
    typeFeed(" webcal://example.org/school.ics", "School");
    fireEvent.input(colorBox(), { target: { value: "#10b981" } });
    fireEvent.click(addButton());
    expect(addButton().textContent).toBe("Importing...");
    expect(addButton().disabled).toBe(true);
    expect(fetchText).toHaveBeenCalledWith(" webcal://example.org/school.ics");

    answer.resolve(ics("20260901", "20261031"));
    await waitFor(() => expect(view.doc.feeds).toHaveLength(1));
    const [feed] = view.doc.feeds;
    expect(feed).toMatchObject({
      url: " webcal://example.org/school.ics",
      name: "School",
      color: "#10b981",
      lastFetched: now.toISOString(),
    });
    expect(feed.events.map((e) => [e.title, e.start, e.feedId])).toEqual([
      ["Event 1", "2026-09-01", feed.id],
      ["Event 2", "2026-10-31", feed.id],
    ]);
    await waitFor(() => expect(addButton().textContent).toBe("Add feed"));
    expect([urlBox().value, nameBox().value, colorBox().value]).toEqual(["", "", "#10b981"]);
    expect(screen.getByText("Active feeds")).toBeTruthy();
    expect(row(feed.id).textContent).toContain("School");
    expect(row(feed.id).textContent).toContain("2 events -  webcal://example.org/school.ics");
  });

  it("names a feed without a typed name Imported feed, and adds one address twice", async () => {
    const view = renderDialog(async () => ics("20260901"));
    for (let i = 0; i < 2; i++) {
      typeFeed("https://example.org/a.ics");
      fireEvent.click(addButton());
      await waitFor(() => expect(view.doc.feeds).toHaveLength(i + 1));
    }
    expect(view.doc.feeds.map((f) => f.name)).toEqual(["Imported feed", "Imported feed"]);
    expect(new Set(view.doc.feeds.map((f) => f.id)).size).toBe(2);
  });

  it.each([
    [
      "a 404 answer",
      () => Promise.reject(new Error("Feed responded with 404")),
      "Couldn't import feed: Feed responded with 404. (Some feeds need a server-side proxy due to CORS.)",
    ],
    [
      "a file without events",
      () => Promise.resolve("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"),
      "Couldn't import feed: No events found in that feed. (Some feeds need a server-side proxy due to CORS.)",
    ],
    [
      "a file of events long past",
      () => Promise.resolve(ics("20200101", "20210101")),
      "Couldn't import feed: None of that feed's events starts within the last year or later. (Some feeds need a server-side proxy due to CORS.)",
    ],
    [
      "a network failure",
      () => Promise.reject(new TypeError("Failed to fetch")),
      "Couldn't import feed: Failed to fetch. (Some feeds need a server-side proxy due to CORS.)",
    ],
  ])("reports %s in the error line and adds nothing", async (_, fetchText, line) => {
    const view = renderDialog(fetchText);
    typeFeed("https://example.org/a.ics", "Kept name");
    fireEvent.click(addButton());
    expect((await findErrorLine()).textContent).toBe(line);
    // Said once, politely, by the dialog's live line.
    expect(screen.getByRole("status").textContent).toBe(line);
    expect(view.doc.feeds).toEqual([]);
    expect([urlBox().value, nameBox().value]).toEqual(["https://example.org/a.ics", "Kept name"]);
    expect(addButton().disabled).toBe(false);
  });

  it("clears the error line when the next import starts", async () => {
    const second = deferred<string>();
    const fetchText = vi.fn().mockRejectedValueOnce(new Error("Feed responded with 500")).mockReturnValueOnce(second.promise);
    renderDialog(fetchText);
    typeFeed("https://example.org/a.ics");
    fireEvent.click(addButton());
    await findErrorLine();
    fireEvent.click(addButton());
    expect(errorLine()).toBeNull();
    second.resolve(ics("20260901"));
    await waitFor(() => expect(addButton().textContent).toBe("Add feed"));
    expect(errorLine()).toBeNull();
  });

  it("says when a big feed was cut to 2,000 events", async () => {
    const days = Array.from({ length: 5431 }, () => "20260901");
    const view = renderDialog(async () => ics(...days));
    typeFeed("https://example.org/big.ics");
    fireEvent.click(addButton());
    expect(await screen.findByText("Imported 2,000 of 5,431 events.", { ignore: "script, style, [role=status]" })).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("Imported 2,000 of 5,431 events.");
    expect(view.doc.feeds[0].events).toHaveLength(2000);
  });

  it("keeps what was typed and the last error across closing and reopening", async () => {
    renderDialog(() => Promise.reject(new Error("Feed responded with 404")));
    typeFeed("https://example.org/a.ics", "School");
    fireEvent.input(colorBox(), { target: { value: "#8b5cf6" } });
    fireEvent.click(addButton());
    await findErrorLine();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Open feeds" }));
    expect([urlBox().value, nameBox().value, colorBox().value]).toEqual(["https://example.org/a.ics", "School", "#8b5cf6"]);
    expect(errorLine()!.textContent).toContain("Feed responded with 404");
  });

  it("finishes an import after the dialog was closed", async () => {
    const answer = deferred<string>();
    const view = renderDialog(() => answer.promise);
    typeFeed("https://example.org/a.ics");
    fireEvent.click(addButton());
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    answer.resolve(ics("20260901"));
    await waitFor(() => expect(view.doc.feeds).toHaveLength(1));
  });

  it("refreshes a feed with its own id, also to no events, and fails silently", async () => {
    const fetchText = vi
      .fn<FeedTextSource>()
      .mockResolvedValueOnce(ics("20260902", "20260903"))
      .mockResolvedValueOnce("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n")
      .mockRejectedValueOnce(new Error("Feed responded with 503"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const view = renderDialog(fetchText, [storedFeed("a", [{}]), storedFeed("b", [{}])]);
    const refresh = () => fireEvent.click(within(row("a")).getByRole("button", { name: /^Refresh/ }));

    refresh();
    await waitFor(() => expect(view.doc.feeds[0].events).toHaveLength(2));
    expect(fetchText).toHaveBeenLastCalledWith("https://example.org/a.ics");
    expect(view.doc.feeds[0].events.every((e) => e.feedId === "a")).toBe(true);
    expect(view.doc.feeds[0].lastFetched).toBe(now.toISOString());
    expect(row("a").textContent).toContain("2 events - https://example.org/a.ics");

    refresh();
    await waitFor(() => expect(view.doc.feeds[0].events).toEqual([]));

    const before = view.doc;
    refresh();
    await waitFor(() => expect(warn).toHaveBeenCalled());
    expect(view.doc).toBe(before);
    expect(errorLine()).toBeNull();
    expect(view.doc.feeds[1].events).toHaveLength(1);
  });

  it("leaves a feed removed while its refresh was downloading removed", async () => {
    const answer = deferred<string>();
    const view = renderDialog(() => answer.promise, [storedFeed("a", [{}]), storedFeed("b")]);
    fireEvent.click(within(row("a")).getByRole("button", { name: /^Refresh/ }));
    fireEvent.click(within(row("a")).getByRole("button", { name: /^Remove/ }));
    expect(view.doc.feeds.map((f) => f.id)).toEqual(["b"]);
    answer.resolve(ics("20260901"));
    await answer.promise;
    await new Promise((r) => setTimeout(r, 0));
    expect(view.doc.feeds.map((f) => f.id)).toEqual(["b"]);
  });

  it("removes a feed at once, and draws a colour that is not #rrggbb in the default", () => {
    const view = renderDialog(vi.fn(), [
      storedFeed("a", [{}, {}]),
      storedFeed("b", [], { color: "url(javascript:x)" }),
    ]);
    const dot = (id: string) => row(id).querySelector<HTMLElement>("span")!.style.backgroundColor;
    expect([dot("a"), dot("b")].map((c) => c.replace(/\s/g, ""))).toEqual(
      expect.arrayContaining([expect.stringMatching(/^(#ff0000|rgb\(255,0,0\))$/)]),
    );
    expect(dot("b").replace(/\s/g, "")).toMatch(/^(#0ea5e9|rgb\(14,165,233\))$/);
    fireEvent.click(within(row("a")).getByRole("button", { name: /^Remove/ }));
    expect(view.doc.feeds.map((f) => f.id)).toEqual(["b"]);
  });
});

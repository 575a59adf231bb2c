import { describe, expect, it } from "vitest";
import { defaultState } from "../state/defaults";
import type { FamilyState, Feed, FeedEvent } from "../state/types";
import {
  addFeed,
  feedColor,
  feedImportProblem,
  keepFeedEvents,
  keptEventsNote,
  maxFeedEvents,
  oneYearBefore,
  refreshFeed,
  removeFeed,
} from "./feeds";
import { parseFeedEvents } from "./feedParser";
import { feedEventPlace } from "./calendar";

function event(start: string, allDay = start.length === 10, title = start): FeedEvent {
  return { id: `e-${title}`, feedId: "f", title, start, allDay };
}

function feed(id: string, events: FeedEvent[] = []): Feed {
  return { id, url: `https://example.org/${id}.ics`, name: id, color: "#123456", lastFetched: "", events };
}

function docWith(feeds: Feed[]): FamilyState {
  return { ...defaultState(), feeds };
}

/** Noon local time on a calendar day, as milliseconds. */
function localNoon(year: number, month: number, day: number): number {
  return new Date(year, month - 1, day, 12).getTime();
}

// 2026-07-04T23:00:00Z in each zone the unit tests run in.
const lateUtcEvening: Record<string, { day: string; time: string }> = {
  "America/Los_Angeles": { day: "2026-07-04", time: "16:00" },
  "Europe/London": { day: "2026-07-05", time: "00:00" },
  "Asia/Tokyo": { day: "2026-07-05", time: "08:00" },
  "Pacific/Kiritimati": { day: "2026-07-05", time: "13:00" },
  UTC: { day: "2026-07-04", time: "23:00" },
};

describe("parsed events on this device's calendar", () => {
  const parsed = (start: string) =>
    parseFeedEvents(`BEGIN:VEVENT\nDTSTART:${start}\nSUMMARY:x\nEND:VEVENT`, "f")[0];

  it("puts the all-day 2026-07-04 event on 4 July, untimed", () => {
    const event = parsed("20260704");
    expect(event.allDay).toBe(true);
    expect(feedEventPlace(event.start)).toEqual({ day: "2026-07-04" });
  });

  it("puts 20260704T230000Z on the local day and at the local time of that moment", () => {
    const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
    const expected = lateUtcEvening[zone];
    expect(expected, `a row for ${zone}`).toBeDefined();
    expect(feedEventPlace(parsed("20260704T230000Z").start)).toEqual(expected);
  });

  it.each([
    ["local wall-clock time", "20260704T090000", { day: "2026-07-04", time: "09:00" }],
    ["just before midnight", "20261231T235959", { day: "2026-12-31", time: "23:59" }],
    ["a leap day", "20280229", { day: "2028-02-29" }],
  ])("places %s as written", (_, start, expected) => {
    expect(feedEventPlace(parsed(start).start)).toEqual(expected);
  });

  it.each([
    ["a raw start", "next Tuesday"],
    ["a start with an offset", "20260704T090000+0200"],
    ["month 13", "20261301"],
    ["30 February", "20260230"],
    ["29 February of a common year", "20260229T100000Z"],
    ["hour 24", "20260704T240000"],
    ["minute 60", "20260704T106000Z"],
  ])("places %s on no day", (_, start) => {
    expect(feedEventPlace(parsed(start).start)).toBeNull();
  });
});

describe("keepFeedEvents", () => {
  const now = localNoon(2026, 7, 15);

  it.each([
    ["2025-07-14", false],
    ["2025-07-15", true],
    ["2025-07-15T00:00:00", true],
    ["2025-07-14T23:59:59", false],
    ["2026-07-15", true],
    ["2031-01-01", true],
  ])("keeps an event starting %s: %s", (start, kept) => {
    expect(keepFeedEvents([event(start)], now).events).toHaveLength(kept ? 1 : 0);
  });

  it("keeps at most 2,000 events, the first in file order, and says how many there were", () => {
    const parsed = Array.from({ length: 5431 }, (_, i) => event(i % 2 ? "2020-01-01" : "2026-08-01", true, `n${i}`));
    const kept = keepFeedEvents(parsed, now);
    expect(kept.found).toBe(5431);
    expect(kept.events).toHaveLength(maxFeedEvents);
    expect(kept.events[0].title).toBe("n0");
    expect(kept.events[1].title).toBe("n2");
    expect(kept.events.at(-1)!.title).toBe("n3998");
    expect(keptEventsNote(kept)).toBe("Imported 2,000 of 5,431 events.");
  });

  it("leaves out events the calendar cannot place", () => {
    const kept = keepFeedEvents([event("soon", false), event("2026-08-01")], now);
    expect(kept.events.map((e) => e.start)).toEqual(["2026-08-01"]);
    expect(keptEventsNote(kept)).toBe("Imported 1 of 2 events.");
  });

  it("has no note when everything was kept", () => {
    expect(keptEventsNote(keepFeedEvents([event("2026-08-01")], now))).toBeNull();
  });

  it.each([
    ["a file without events", [], "No events found in that feed"],
    ["only old events", [event("2020-01-01")], "None of that feed's events starts within the last year or later"],
    ["events to keep", [event("2026-08-01")], null],
  ])("has the import problem of %s", (_, parsed, problem) => {
    expect(feedImportProblem(keepFeedEvents(parsed, now))).toBe(problem);
  });

  it.each([
    ["2026-07-15", "2025-07-15"],
    ["2028-02-29", "2027-02-28"],
    ["2026-01-01", "2025-01-01"],
  ])("one year before %s is %s", (day, earlier) => {
    expect(oneYearBefore(day)).toBe(earlier);
  });
});

describe("feedColor", () => {
  it.each([
    ["#ff8800", "#ff8800"],
    ["#FF8800", "#FF8800"],
    ["#f80", "#0ea5e9"],
    ["red", "#0ea5e9"],
    ["#ff8800; background: url(x)", "#0ea5e9"],
    ["", "#0ea5e9"],
  ])("of %j is %j", (color, expected) => {
    expect(feedColor({ color })).toBe(expected);
  });
});

describe("feed changes", () => {
  const now = Date.UTC(2026, 6, 15, 10, 30, 0, 250);

  it("adds a feed as typed, with the default name when none was typed", () => {
    const events = [event("2026-08-01")];
    const named = addFeed(docWith([]), {
      id: "a",
      url: " webcal://example.org/school.ics",
      name: "School",
      color: "#ff0000",
      events,
      now,
    });
    expect(named.feeds).toEqual([
      {
        id: "a",
        url: " webcal://example.org/school.ics",
        name: "School",
        color: "#ff0000",
        lastFetched: "2026-07-15T10:30:00.250Z",
        events,
      },
    ]);
    const unnamed = addFeed(named, { id: "b", url: "https://x/y.ics", name: "  ", color: "#0ea5e9", events, now });
    expect(unnamed.feeds.map((f) => f.name)).toEqual(["School", "Imported feed"]);
  });

  it("refreshes one feed's events and download time, leaving the others as they are", () => {
    const other = feed("other", [event("2026-01-01")]);
    const doc = docWith([feed("a", [event("2026-01-02")]), other]);
    const fresh = [event("2026-09-09")];
    const next = refreshFeed(doc, "a", fresh, now);
    expect(next.feeds[0]).toMatchObject({ id: "a", events: fresh, lastFetched: "2026-07-15T10:30:00.250Z" });
    expect(next.feeds[1]).toBe(other);
    expect(refreshFeed(doc, "a", [], now).feeds[0].events).toEqual([]);
  });

  it("keeps a feed removed while its refresh ran removed", () => {
    const before = docWith([feed("a"), feed("b")]);
    const meanwhile = removeFeed(before, "a");
    const after = refreshFeed(meanwhile, "a", [event("2026-09-09")], now);
    expect(after).toBe(meanwhile);
    expect(after.feeds.map((f) => f.id)).toEqual(["b"]);
  });

  it("removes a feed with its events and nothing else", () => {
    const doc = docWith([feed("a", [event("2026-01-01")]), feed("b")]);
    expect(removeFeed(doc, "a").feeds.map((f) => f.id)).toEqual(["b"]);
    expect(removeFeed(doc, "missing")).toBe(doc);
    expect(doc.feeds).toHaveLength(2);
  });
});

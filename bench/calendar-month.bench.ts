// The month calendar with ten big feeds: the items of all 42 grid days built in one pass over the
// records, against asking for each day on its own (a scan of every record per day).
//
//   npx vitest bench --run bench/calendar-month.bench.ts
import { bench, describe } from "vitest";
import { defaultState } from "../app/state/defaults";
import type { FamilyState, Feed } from "../app/state/types";
import { allCalendarKinds, calendarItems, itemsForDay, monthGrid } from "../app/schedule/calendar";

const pad = (n: number) => String(n).padStart(2, "0");

/** Ten feeds of 1,000 events each, spread over 2026: all-day, wall-clock and UTC starts in turn. */
function bigFeeds(): Feed[] {
  return Array.from({ length: 10 }, (_, f) => ({
    id: `feed-${f}`,
    url: `https://example.com/${f}.ics`,
    name: `Feed ${f}`,
    color: "#0ea5e9",
    lastFetched: "2026-01-01T00:00:00.000Z",
    events: Array.from({ length: 1000 }, (_, i) => {
      const day = `2026-${pad((i % 12) + 1)}-${pad((i % 28) + 1)}`;
      const start = i % 3 === 0 ? day : i % 3 === 1 ? `${day}T09:30:00` : `${day}T18:00:00Z`;
      return { id: `e-${f}-${i}`, feedId: `feed-${f}`, title: `Event ${i}`, start, allDay: i % 3 === 0 };
    }),
  }));
}

const doc: FamilyState = {
  ...defaultState(),
  members: [{ id: "m", name: "Maya", role: "kid", age: "9", color: "#ec4899", birthDate: "2017-08-12" }],
  activities: [{ id: "a", title: "Football", memberId: "m", day: "sat", time: "10:00", location: "", notes: "" }],
  feeds: bigFeeds(),
};
const grid = monthGrid("2026-08-01");

describe("the 42 days of August 2026 with ten feeds of 1,000 events", () => {
  bench("one pass over the records (calendarItems)", () => {
    calendarItems(doc, grid, allCalendarKinds);
  });
  bench("a scan of every record per day (itemsForDay × 42)", () => {
    for (const day of grid) itemsForDay(doc, day, allCalendarKinds);
  });
});

// Imported calendar feeds: which downloaded events a feed keeps, and the changes the feeds dialog makes to the document. Every change is made on the document as it
// is when it is applied, so a download that ends after its feed was removed changes nothing.
import type { DateText, FamilyState, Feed, FeedEvent } from "../state/types";
import { daysInMonth, formatDateKey, localDateKey, parseDateKey } from "../state/dates";
import { removeById } from "../state/records";
// The calendar's own rule of where an event falls decides which events are worth keeping.
import { feedEventPlace } from "./calendar";

export const defaultFeedColor = "#0ea5e9";
export const defaultFeedName = "Imported feed";

/**
 * The family document is shared whole by every device and every save, so one feed may not swamp it:
 * it keeps this many events at most.
 */
export const maxFeedEvents = 2000;

const hexColor = /^#[0-9a-fA-F]{6}$/;

/** The colour a feed's events are drawn in: its own when it is #rrggbb, the default otherwise. */
export function feedColor(feed: Pick<Feed, "color">): string {
  return typeof feed.color === "string" && hexColor.test(feed.color) ? feed.color : defaultFeedColor;
}

/** The same calendar day one year earlier (29 February becomes 28 February). */
export function oneYearBefore(day: DateText): DateText {
  const parsed = parseDateKey(day);
  if (!parsed) return day;
  const year = parsed.year - 1;
  return formatDateKey({ year, month: parsed.month, day: Math.min(parsed.day, daysInMonth(year, parsed.month)) });
}

export interface KeptEvents {
  events: FeedEvent[];
  /** How many events the file held. */
  found: number;
}

/**
 * The events a feed keeps from a download made at `now`: those starting on or after the same day a
 * year earlier, in file order, at most `maxFeedEvents`. Events the calendar cannot place are left out.
 */
export function keepFeedEvents(parsed: readonly FeedEvent[], now: number): KeptEvents {
  const earliest = oneYearBefore(localDateKey(now));
  const events: FeedEvent[] = [];
  for (const event of parsed) {
    if (events.length === maxFeedEvents) break;
    const place = feedEventPlace(event.start);
    if (place && place.day >= earliest) events.push(event);
  }
  return { events, found: parsed.length };
}

/** The note the dialog shows when a download held more events than the feed keeps; null otherwise. */
export function keptEventsNote({ events, found }: KeptEvents): string | null {
  if (events.length === found) return null;
  const count = (n: number) => n.toLocaleString("en-US");
  return `Imported ${count(events.length)} of ${count(found)} events.`;
}

/**
 * Why a download cannot become a feed, or null when it can: a file without events, or one whose
 * events all lie more than a year back (or cannot be placed on the calendar).
 */
export function feedImportProblem({ events, found }: KeptEvents): string | null {
  if (found === 0) return "No events found in that feed";
  if (events.length === 0) return "None of that feed's events starts within the last year or later";
  return null;
}

export interface NewFeed {
  id: string;
  /** The address as typed. */
  url: string;
  /** The typed display name; empty for the default. */
  name: string;
  color: string;
  events: FeedEvent[];
  now: number;
}

/** Appends a feed downloaded at `now`. */
export function addFeed(doc: FamilyState, feed: NewFeed): FamilyState {
  const record: Feed = {
    id: feed.id,
    url: feed.url,
    name: feed.name.trim() === "" ? defaultFeedName : feed.name,
    color: feed.color,
    lastFetched: new Date(feed.now).toISOString(),
    events: feed.events,
  };
  return { ...doc, feeds: [...doc.feeds, record] };
}

/**
 * Gives the feed `feedId` the events of a download made at `now`. A feed no longer in the document
 * (removed on this device or another while the download ran) stays removed.
 */
export function refreshFeed(doc: FamilyState, feedId: string, events: FeedEvent[], now: number): FamilyState {
  if (!doc.feeds.some((feed) => feed.id === feedId)) return doc;
  const lastFetched = new Date(now).toISOString();
  return {
    ...doc,
    feeds: doc.feeds.map((feed) => (feed.id === feedId ? { ...feed, events, lastFetched } : feed)),
  };
}

/** Deletes a feed with all its events. */
export function removeFeed(doc: FamilyState, feedId: string): FamilyState {
  if (!doc.feeds.some((feed) => feed.id === feedId)) return doc;
  return { ...doc, feeds: removeById(doc.feeds, feedId) };
}

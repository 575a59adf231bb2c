// Reading an iCalendar (RFC 5545) file into the simple events a feed stores. Only VEVENTs count, and of
// them only SUMMARY, DTSTART, DTEND and LOCATION; everything else (recurrence rules included) is
// skipped, so a recurring event contributes its first occurrence.
//
// The reader walks the text once, a logical line at a time, and never throws: any text gives a list,
// possibly empty, in time linear in its length.
import type { FeedEvent } from "../state/types";
import { newId } from "../state/ids";

export interface FeedDate {
  /** YYYY-MM-DD, YYYY-MM-DDTHH:MM:SS, YYYY-MM-DDTHH:MM:SSZ, or the value unchanged. */
  date: string;
  allDay: boolean;
}

const dateOnly = /^(\d{4})(\d{2})(\d{2})$/;
const dateTime = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})(Z?)$/;

/**
 * A DATE or DATE-TIME value in its text form. A floating time and one with a TZID are both read as
 * wall-clock time on the device (the zone is not looked up); a trailing Z marks a UTC moment.
 */
export function parseFeedDate(value: string): FeedDate {
  const day = dateOnly.exec(value);
  if (day) return { date: `${day[1]}-${day[2]}-${day[3]}`, allDay: true };
  const moment = dateTime.exec(value);
  if (moment) {
    const [, y, mo, d, h, mi, s, z] = moment;
    return { date: `${y}-${mo}-${d}T${h}:${mi}:${s}${z}`, allDay: false };
  }
  return { date: value, allDay: false };
}

/** Undoes the TEXT escapes of RFC 5545 (\, \; \n \N \\); any other backslash stays as written. */
export function unescapeText(value: string): string {
  let at = value.indexOf("\\");
  if (at < 0) return value;
  // One pass with indexOf: a regular expression with a callback costs a call per escape.
  let out = "";
  let from = 0;
  while (at >= 0 && at + 1 < value.length) {
    const next = value[at + 1];
    const replacement = next === "n" || next === "N" ? "\n" : next === "," || next === ";" || next === "\\" ? next : null;
    if (replacement === null) {
      at = value.indexOf("\\", at + 1);
      continue;
    }
    out += value.slice(from, at) + replacement;
    from = at + 2;
    at = value.indexOf("\\", from);
  }
  return out + value.slice(from);
}

/**
 * The logical lines of the text: a line break (LF, or CR LF) followed by one space or tab continues
 * the line, and that break and the one space or tab are dropped. Lines are not trimmed otherwise.
 */
export function* unfoldedLines(text: string): Generator<string> {
  let start = 0;
  let line = "";
  for (;;) {
    const lf = text.indexOf("\n", start);
    if (lf < 0) {
      yield line + text.slice(start);
      return;
    }
    const end = lf > start && text.charCodeAt(lf - 1) === 13 ? lf - 1 : lf;
    line += text.slice(start, end);
    const next = text.charCodeAt(lf + 1);
    if (next === 32 || next === 9) {
      start = lf + 2;
      continue;
    }
    yield line;
    line = "";
    start = lf + 1;
  }
}

interface OpenEvent {
  title: string;
  start: string;
  end?: string;
  allDay: boolean;
  location?: string;
  /** How many components (alarms and the like) are open inside the event. */
  nested: number;
}

/** The events of an iCalendar text, in the order their END:VEVENT lines stand in the file. */
export function parseFeedEvents(text: string, feedId: string): FeedEvent[] {
  const events: FeedEvent[] = [];
  let current: OpenEvent | null = null;
  for (const line of unfoldedLines(typeof text === "string" ? text : "")) {
    if (line === "BEGIN:VEVENT") {
      current = { title: "", start: "", allDay: false, nested: 0 };
      continue;
    }
    if (line === "END:VEVENT") {
      if (current && current.title !== "" && current.start !== "") events.push(toFeedEvent(current, feedId));
      current = null;
      continue;
    }
    if (!current) continue;
    if (line.startsWith("BEGIN:")) {
      current.nested += 1;
      continue;
    }
    if (line.startsWith("END:")) {
      current.nested = Math.max(0, current.nested - 1);
      continue;
    }
    // Properties of a nested component (an alarm's SUMMARY) are not the event's.
    if (current.nested > 0) continue;
    const colon = nameEnd(line);
    if (colon < 0) continue;
    const namePart = line.slice(0, colon);
    const semicolon = namePart.indexOf(";");
    const name = semicolon < 0 ? namePart : namePart.slice(0, semicolon);
    const value = line.slice(colon + 1);
    switch (name) {
      case "SUMMARY":
        current.title = unescapeText(value);
        break;
      case "LOCATION":
        current.location = unescapeText(value);
        break;
      case "DTSTART": {
        const { date, allDay } = parseFeedDate(value);
        current.start = date;
        current.allDay = allDay;
        break;
      }
      case "DTEND":
        current.end = parseFeedDate(value).date;
        break;
    }
  }
  return events;
}

/**
 * Where the name part of a content line ends: the first colon outside a quoted parameter value, so that
 * SUMMARY;ALTREP="http://example.org":Title reads Title. With an unclosed quote, the first colon.
 */
function nameEnd(line: string): number {
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i);
    if (c === 34) quoted = !quoted;
    else if (c === 58 && !quoted) return i;
  }
  return line.indexOf(":");
}

function toFeedEvent(open: OpenEvent, feedId: string): FeedEvent {
  const event: FeedEvent = { id: newId(), feedId, title: open.title, start: open.start, allDay: open.allDay };
  if (open.end !== undefined) event.end = open.end;
  if (open.location !== undefined) event.location = open.location;
  return event;
}

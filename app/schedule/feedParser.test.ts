import { describe, expect, it } from "vitest";
import { parseFeedDate, parseFeedEvents, unescapeText, unfoldedLines } from "./feedParser";

/** A calendar file with the given VEVENT bodies, lines joined by `eol`. */
function calendar(events: string[][], eol = "\r\n"): string {
  const lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Test//Feeds//EN"];
  for (const body of events) lines.push("BEGIN:VEVENT", ...body, "END:VEVENT");
  lines.push("END:VCALENDAR", "");
  return lines.join(eol);
}

const fields = (text: string) =>
  parseFeedEvents(text, "feed-1").map(({ id: _id, ...rest }) => rest);

describe("parseFeedDate", () => {
  it.each([
    ["20260704", { date: "2026-07-04", allDay: true }],
    ["20260704T090000", { date: "2026-07-04T09:00:00", allDay: false }],
    ["20260704T090000Z", { date: "2026-07-04T09:00:00Z", allDay: false }],
    ["20260704T230000Z", { date: "2026-07-04T23:00:00Z", allDay: false }],
    // Anything that is not one of the three forms stays as it was.
    ["2026-07-04", { date: "2026-07-04", allDay: false }],
    ["20260704T0900", { date: "20260704T0900", allDay: false }],
    ["20260704T090000z", { date: "20260704T090000z", allDay: false }],
    [" 20260704", { date: " 20260704", allDay: false }],
    ["202607040", { date: "202607040", allDay: false }],
    ["", { date: "", allDay: false }],
    ["２０２６０７０４", { date: "２０２６０７０４", allDay: false }],
  ])("%j gives %j", (value, expected) => {
    expect(parseFeedDate(value)).toEqual(expected);
  });
});

describe("unescapeText", () => {
  it.each([
    ["Bake sale\\, gym", "Bake sale, gym"],
    ["A\\;B", "A;B"],
    ["Line 1\\nLine 2", "Line 1\nLine 2"],
    ["Line 1\\NLine 2", "Line 1\nLine 2"],
    ["C:\\\\temp", "C:\\temp"],
    // An escaped backslash before n is a backslash and an n, not a line break.
    ["a\\\\nb", "a\\nb"],
    ["50\\% off", "50\\% off"],
    ["trailing\\", "trailing\\"],
    ["plain", "plain"],
  ])("%j reads %j", (value, expected) => {
    expect(unescapeText(value)).toBe(expected);
  });
});

describe("unfoldedLines", () => {
  it.each([
    ["CR LF with a space", "SUMMARY:Parent\r\n  evening\r\nEND", ["SUMMARY:Parent evening", "END"]],
    ["LF with a tab", "SUMMARY:Parent\n\tevening\nEND", ["SUMMARY:Parentevening", "END"]],
    ["only one space is dropped", "A\n   b", ["A  b"]],
    ["a fold of a fold", "A\n b\n c", ["Abc"]],
    ["a bare CR is no break", "A\r B", ["A\r B"]],
    ["an empty continuation", "A\n \nB", ["A", "B"]],
    ["a blank line stays", "A\n\nB", ["A", "", "B"]],
    ["no final line break", "A\r\nB", ["A", "B"]],
    ["a final line break", "A\r\n", ["A", ""]],
  ])("%s", (_, text, expected) => {
    expect([...unfoldedLines(text)]).toEqual(expected);
  });
});

describe("parseFeedEvents", () => {
  it("reads title, start, end, all-day flag and location, and ignores the rest", () => {
    const text = calendar([
      [
        "UID:1@test",
        "DTSTART;VALUE=DATE:20260704",
        "DTEND;VALUE=DATE:20260705",
        "SUMMARY:Independence Day",
        "LOCATION:Town square",
        "DESCRIPTION:Fireworks",
        "RRULE:FREQ=YEARLY",
      ],
      ["DTSTART;TZID=Europe/Paris:20260704T090000", "SUMMARY:Match"],
      ["DTSTART:20260704T090000Z", "DTEND:20260704T100000Z", "SUMMARY:Call"],
    ]);
    expect(fields(text)).toEqual([
      {
        feedId: "feed-1",
        title: "Independence Day",
        start: "2026-07-04",
        end: "2026-07-05",
        allDay: true,
        location: "Town square",
      },
      { feedId: "feed-1", title: "Match", start: "2026-07-04T09:00:00", allDay: false },
      {
        feedId: "feed-1",
        title: "Call",
        start: "2026-07-04T09:00:00Z",
        end: "2026-07-04T10:00:00Z",
        allDay: false,
      },
    ]);
  });

  it("gives every event a fresh id", () => {
    const text = calendar([
      ["DTSTART:20260704", "SUMMARY:A"],
      ["DTSTART:20260704", "SUMMARY:B"],
    ]);
    const first = parseFeedEvents(text, "f").map((e) => e.id);
    const again = parseFeedEvents(text, "f").map((e) => e.id);
    expect(new Set([...first, ...again]).size).toBe(4);
  });

  it("reads CR LF and bare LF files alike", () => {
    const events = [
      ["DTSTART:20260901", "SUMMARY:First day of", " school"],
      ["DTSTART:20261031T180000", "SUMMARY:Halloween"],
    ];
    expect(fields(calendar(events, "\n"))).toEqual(fields(calendar(events, "\r\n")));
    expect(fields(calendar(events, "\n")).map((e) => e.title)).toEqual(["First day ofschool", "Halloween"]);
  });

  it.each<[string, string[], { title: string; start: string; location?: string } | null]>([
    ["a folded SUMMARY is joined without the space", ["DTSTART:20260704", "SUMMARY:Sports", "  day"], {
      title: "Sports day",
      start: "2026-07-04",
    }],
    ["a SUMMARY with colons keeps all after the first", ["DTSTART:20260704", "SUMMARY:Talk: 10:30 start"], {
      title: "Talk: 10:30 start",
      start: "2026-07-04",
    }],
    ["parameters are skipped unread", ["DTSTART;VALUE=DATE:20260704", "SUMMARY;LANGUAGE=en:Quiz"], {
      title: "Quiz",
      start: "2026-07-04",
    }],
    ["a colon inside a quoted parameter value ends no name", [
      "DTSTART;TZID=\"Europe/Paris\":20260704T090000",
      'SUMMARY;ALTREP="https://example.org/quiz":Quiz: round 2',
    ], { title: "Quiz: round 2", start: "2026-07-04T09:00:00" }],
    ["an unclosed quote falls back to the first colon", ["DTSTART:20260704", 'SUMMARY;X="a:Quiz'], {
      title: "Quiz",
      start: "2026-07-04",
    }],
    ["escapes are undone in SUMMARY and LOCATION", [
      "DTSTART:20260704",
      "SUMMARY:Bake sale\\, gym\\; bring cakes",
      "LOCATION:Hall 2\\, Main St\\\\East",
    ], { title: "Bake sale, gym; bring cakes", start: "2026-07-04", location: "Hall 2, Main St\\East" }],
    ["a later SUMMARY overrides an earlier one", ["DTSTART:20260704", "SUMMARY:Old", "SUMMARY:New"], {
      title: "New",
      start: "2026-07-04",
    }],
    ["an alarm's SUMMARY is not the event's", [
      "DTSTART:20260704",
      "SUMMARY:Concert",
      "BEGIN:VALARM",
      "ACTION:DISPLAY",
      "SUMMARY:Reminder",
      "TRIGGER:-PT15M",
      "END:VALARM",
      "LOCATION:Hall",
    ], { title: "Concert", start: "2026-07-04", location: "Hall" }],
    ["an alarm before the event's own SUMMARY changes nothing", [
      "BEGIN:VALARM",
      "BEGIN:X-INNER",
      "DTSTART:20990101",
      "END:X-INNER",
      "SUMMARY:Alarm",
      "END:VALARM",
      "DTSTART:20260704",
      "SUMMARY:Concert",
    ], { title: "Concert", start: "2026-07-04" }],
    ["no SUMMARY drops the event", ["DTSTART:20260704"], null],
    ["an empty SUMMARY drops the event", ["DTSTART:20260704", "SUMMARY:"], null],
    ["no DTSTART drops the event", ["SUMMARY:Floating"], null],
    ["only the alarm has a SUMMARY", ["DTSTART:20260704", "BEGIN:VALARM", "SUMMARY:Wake", "END:VALARM"], null],
    ["lower-case property names are not read", ["dtstart:20260704", "summary:Quiet"], null],
    ["a line without a colon is skipped", ["DTSTART:20260704", "SUMMARY", "SUMMARY:Kept"], {
      title: "Kept",
      start: "2026-07-04",
    }],
    ["a start in no known form is kept raw", ["DTSTART:next Tuesday", "SUMMARY:Vague"], {
      title: "Vague",
      start: "next Tuesday",
    }],
  ])("%s", (_, body, expected) => {
    const events = parseFeedEvents(calendar([body]), "f");
    if (expected === null) {
      expect(events).toEqual([]);
    } else {
      expect(events).toHaveLength(1);
      expect(events[0]).toMatchObject(expected);
      if (!("location" in expected)) expect(events[0]).not.toHaveProperty("location");
      expect(events[0]).not.toHaveProperty("end");
    }
  });

  it.each([
    ["lower-case markers", "begin:vevent\nDTSTART:20260704\nSUMMARY:A\nend:vevent\n"],
    ["markers with trailing space", "BEGIN:VEVENT \nDTSTART:20260704\nSUMMARY:A\nEND:VEVENT \n"],
    ["an END without a BEGIN", "DTSTART:20260704\nSUMMARY:A\nEND:VEVENT\n"],
    ["an unfinished event", "BEGIN:VEVENT\nDTSTART:20260704\nSUMMARY:A\n"],
    ["no calendar at all", "<html><body>Not found</body></html>"],
    ["an empty text", ""],
  ])("finds nothing in %s", (_, text) => {
    expect(parseFeedEvents(text, "f")).toEqual([]);
  });

  it("starts afresh at a BEGIN:VEVENT inside an unfinished event", () => {
    const text = "BEGIN:VEVENT\nSUMMARY:Lost\nBEGIN:VEVENT\nDTSTART:20260704\nEND:VEVENT\n";
    expect(parseFeedEvents(text, "f")).toEqual([]);
    const kept = "BEGIN:VEVENT\nSUMMARY:Lost\nBEGIN:VEVENT\nDTSTART:20260704\nSUMMARY:Kept\nEND:VEVENT\n";
    expect(parseFeedEvents(kept, "f").map((e) => e.title)).toEqual(["Kept"]);
  });

  it("lists events in the order of their END lines", () => {
    const text = calendar([
      ["DTSTART:20261201", "SUMMARY:December"],
      ["DTSTART:20260101", "SUMMARY:January"],
    ]);
    expect(parseFeedEvents(text, "f").map((e) => e.title)).toEqual(["December", "January"]);
  });

  it("never throws on hostile text", () => {
    const inputs = [
      "\\".repeat(10_000),
      "BEGIN:VEVENT\n" + "BEGIN:VALARM\n".repeat(10_000),
      "BEGIN:VEVENT\n" + "END:VALARM\n".repeat(1000) + "DTSTART:20260704\nSUMMARY:x\nEND:VEVENT",
      "\r\n \r\n\t\r\r\n",
      "\u0000BEGIN:VEVENT\uffff",
    ];
    for (const text of inputs) expect(() => parseFeedEvents(text, "f")).not.toThrow();
    expect(parseFeedEvents(inputs[2], "f").map((e) => e.title)).toEqual(["x"]);
  });
});

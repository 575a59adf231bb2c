import { describe, expect, it } from "vitest";
import { displayLocale, formatDate, formatDateTime, formatMoney, formatMonthYear, formatTime } from "./format";

const en = "en-US";
const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;

describe("formatTime", () => {
  it.each([
    ["08:00", "8:00 am"],
    ["12:30", "12:30 pm"],
    ["00:15", "12:15 am"],
    ["13:05", "1:05 pm"],
    ["23:59", "11:59 pm"],
    ["7:5", "7:05 am"],
    ["24:00", "12:00 pm"],
    [":30", "12:30 am"],
    ["13:05:59", "1:05 pm"],
    ["8", "8"],
    ["ab:cd", "ab:cd"],
    ["", ""],
  ])("%j gives %j", (text, shown) => {
    expect(formatTime(text)).toBe(shown);
  });

  it("gives the empty text for a missing time", () => {
    expect(formatTime(undefined)).toBe("");
    expect(formatTime(null)).toBe("");
  });
});

describe("formatMoney", () => {
  it.each<[unknown, string]>([
    [1234.5, "$1,234.5"],
    [1234.567, "$1,234.57"],
    [0, "$0"],
    [-3, "$-3"],
    [0.125, "$0.13"],
    [-0.125, "$-0.13"],
    [1000000, "$1,000,000"],
    [2.1, "$2.1"],
    ["12.5", "$12.5"],
    [undefined, "$0"],
    [null, "$0"],
    ["", "$0"],
    ["abc", "$0"],
    [Number.NaN, "$0"],
    [Number.POSITIVE_INFINITY, "$0"],
    [-0, "$0"],
    [-0.004, "$0"],
    [-1e-12, "$0"],
    [-0.005, "$-0.01"],
  ])("%j gives %j", (amount, shown) => {
    expect(formatMoney(amount, en)).toBe(shown);
  });
});

describe("formatDate", () => {
  it.each([
    ["2026-03-05", "Mar 5, 2026"],
    // A date-only text is the day written, also west of UTC.
    ["2026-03-01", "Mar 1, 2026"],
    ["2026-01-01", "Jan 1, 2026"],
    ["2026-12-31", "Dec 31, 2026"],
    // A local date-time without an offset is taken on the local calendar as written.
    ["2026-03-05T00:30", "Mar 5, 2026"],
    ["2026-03-05T23:59:59", "Mar 5, 2026"],
    ["tomorrow", "tomorrow"],
    ["2026-02-30", "2026-02-30"],
    ["2026-02-30T10:00", "2026-02-30T10:00"],
    ["2026-04-31T23:30:00Z", "2026-04-31T23:30:00Z"],
    ["", ""],
  ])("%j gives %j in every time zone", (text, shown) => {
    expect(formatDate(text, en)).toBe(shown);
  });

  it("shows a moment on the local calendar", () => {
    const expected: Record<string, string> = {
      "America/Los_Angeles": "Mar 5, 2026",
      "Europe/London": "Mar 5, 2026",
      "Asia/Tokyo": "Mar 6, 2026",
      "Pacific/Kiritimati": "Mar 6, 2026",
    };
    const local = new Date(Date.UTC(2026, 2, 5, 23, 30));
    const fallback = `Mar ${local.getDate()}, 2026`;
    expect(formatDate("2026-03-05T23:30:00Z", en)).toBe(expected[zone] ?? fallback);
  });

  it("gives the empty text for a missing date", () => {
    expect(formatDate(undefined, en)).toBe("");
  });
});

describe("formatDateTime", () => {
  it("shows a moment in the device's time zone", () => {
    const expected: Record<string, string> = {
      "America/Los_Angeles": "Mar 5, 3:30 PM",
      "Europe/London": "Mar 5, 11:30 PM",
      "Asia/Tokyo": "Mar 6, 8:30 AM",
      "Pacific/Kiritimati": "Mar 6, 1:30 PM",
    };
    const shown = formatDateTime("2026-03-05T23:30:00Z", en);
    if (zone in expected) expect(shown).toBe(expected[zone]);
    else expect(shown).toMatch(/^Mar [56], \d{1,2}:30 [AP]M$/);
  });

  it.each([
    ["2026-03-05T15:07", "Mar 5, 3:07 PM"],
    ["2026-03-05T15:07:45.123", "Mar 5, 3:07 PM"],
    ["2026-12-24T00:05:00", "Dec 24, 12:05 AM"],
    ["not a moment", "not a moment"],
    ["2026-02-29T08:00:00Z", "2026-02-29T08:00:00Z"],
    ["", ""],
  ])("%j gives %j", (text, shown) => {
    expect(formatDateTime(text, en)).toBe(shown);
  });

  it("reads an offset as a moment", () => {
    const viaOffset = formatDateTime("2026-03-05T23:30:00+01:00", en);
    expect(viaOffset).toBe(formatDateTime("2026-03-05T22:30:00Z", en));
  });
});

describe("the POSIX locale of an unset system locale", () => {
  const posix = "en-US-u-va-posix";

  it.each([
    [posix, "en-US"],
    ["en-US-POSIX", "en-US"],
    ["de-DE", "de-DE"],
    ["en-GB", "en-GB"],
  ])("%s formats as %s", (requested, used) => {
    expect(displayLocale(requested)).toBe(used);
  });

  it("is written like English (United States), with digit grouping", () => {
    expect(formatMoney(1234.5, posix)).toBe("$1,234.5");
    expect(formatDate("2026-03-05", posix)).toBe("Mar 5, 2026");
    expect(formatDateTime("2026-03-05T15:07", posix)).toBe("Mar 5, 3:07 PM");
  });
});

describe("each form in each locale", () => {
  // Formatters are built once per form and locale: taking turns must never hand one locale's or
  // form's writing to another.
  it("writes every form in the locale asked for, whichever was asked before", () => {
    const march = new Date(2026, 2, 5);
    for (let round = 0; round < 2; round++) {
      expect(formatMoney(1234.5, "de-DE")).toBe("$1.234,5");
      expect(formatMoney(1234.5, "en-US")).toBe("$1,234.5");
      expect(formatMonthYear(march, "en-US")).toBe("March 2026");
      expect(formatMonthYear(march, "de-DE")).toBe("März 2026");
      expect(formatDate("2026-03-05", "de-DE")).toBe("5. März 2026");
      expect(formatDate("2026-03-05", "en-US")).toBe("Mar 5, 2026");
      expect(formatDateTime("2026-03-05T15:07", "en-US")).toBe("Mar 5, 3:07 PM");
      expect(formatDateTime("2026-03-05T15:07", "de-DE")).toBe("5. März, 15:07");
    }
  });
});

describe("formatTime over damaged records", () => {
  it.each<[unknown]>([[9], [null], [{}], [["08:00"]], [true]])("draws %j as no time", (value) => {
    expect(formatTime(value as string)).toBe("");
  });
});

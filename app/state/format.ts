// Display forms of times, money, dates and moments. Locale data comes from Intl with the user's locale;
// `locale` is a parameter only so that tests can fix it.
import { localMidnight, parseDateKey } from "./dates";
import { englishAmount, englishMonthDayTime } from "./englishForms";

let userLocale: string | undefined;

/**
 * The locale the formatters write in: the one asked for, else the user's. A system locale of "C" or none
 * reaches the web view as ICU's POSIX variant ("en-US-u-va-posix"), which writes numbers without digit
 * grouping; it means no preference at all, so English (United States) stands in for it.
 */
export function displayLocale(requested?: string): string {
  userLocale ??= systemLocale();
  const locale = requested ?? userLocale;
  return /(^|-)posix($|-)/i.test(locale) ? "en-US" : locale;
}

/**
 * The user's locale. The web view gives Intl the language it reports as navigator.language, so English
 * (United States) is known without asking Intl, whose first use costs several milliseconds; so is a
 * system locale of "C" or "POSIX" (WebKit reports C.UTF-8 as "C"), which means no preference. Any other
 * language is resolved by Intl.
 */
function systemLocale(): string {
  const language = typeof navigator === "undefined" ? undefined : navigator.language;
  if (language === "en-US" || (language !== undefined && /^(c|posix)$/i.test(language))) return "en-US";
  return new Intl.NumberFormat().resolvedOptions().locale;
}

// Building an Intl formatter costs far more than formatting with one (a list of a hundred moments spent
// most of its drawing here), so each form is built once per locale.
const formatters = new Map<string, Intl.NumberFormat | Intl.DateTimeFormat>();

function formatter<F extends Intl.NumberFormat | Intl.DateTimeFormat>(form: string, locale: string, build: () => F): F {
  const key = `${form} ${locale}`;
  let found = formatters.get(key) as F | undefined;
  if (!found) {
    found = build();
    formatters.set(key, found);
  }
  return found;
}

/** "08:00" → "8:00 am"; the form is fixed and does not follow the locale. */
export function formatTime(text: string | null | undefined): string {
  // A damaged record may hold anything here; only a text can be a time.
  if (typeof text !== "string" || text === "") return "";
  const pieces = text.split(":");
  const hour = readPiece(pieces[0]);
  const minutes = readPiece(pieces[1]);
  if (hour === null || minutes === null) return text;
  const suffix = hour >= 12 ? "pm" : "am";
  const shown = ((((hour + 11) % 12) + 12) % 12) + 1;
  return `${shown}:${String(minutes).padStart(2, "0")} ${suffix}`;
}

function readPiece(piece: string | undefined): number | null {
  if (piece === undefined) return null;
  if (piece.trim() === "") return 0;
  const n = Number(piece);
  return Number.isFinite(n) ? n : null;
}

/** Reads an amount as a number; anything that is not one counts as 0. */
export function readAmount(amount: unknown): number {
  if (typeof amount === "number") return Number.isFinite(amount) ? amount : 0;
  if (typeof amount === "string" && amount.trim() !== "") {
    const n = Number(amount);
    return Number.isFinite(n) ? n : 0;
  }
  return 0;
}

/** A count with grouping, in English like the texts around it: 49900 → "49,900". */
export function formatCount(n: number): string {
  return formatter("count", "en-US", () => new Intl.NumberFormat("en-US")).format(n);
}

/** "$" and the amount with grouping and at most two fraction digits: 1234.5 → "$1,234.5". */
export function formatMoney(amount: unknown, locale?: string): string {
  const shown = displayLocale(locale);
  const value = readAmount(amount);
  const english = shown === "en-US" ? englishAmount(value) : null;
  if (english !== null) return "$" + english;
  const text = formatter("money", shown, () =>
    new Intl.NumberFormat(shown, {
      minimumFractionDigits: 0,
      maximumFractionDigits: 2,
      useGrouping: true,
      // An amount that rounds to zero shows as $0, never $-0 (a total a hair below zero, -0 itself).
      signDisplay: "negative",
    }),
  ).format(value);
  return "$" + text;
}

const isoDateTime =
  /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2}(\.\d{1,9})?)?(Z|[+-]\d{2}:?\d{2})?$/i;

/** A moment or local date-time written in ISO-8601; null when it is not one. */
function readDateTime(text: string): Date | null {
  // Date rolls a day that does not exist over into the next month (02-30 → 03-02); such a text is no date.
  if (!isoDateTime.test(text) || !parseDateKey(text.slice(0, 10))) return null;
  // Date reads a date-time without an offset as local time, and one with "Z" or an offset as a moment.
  const d = new Date(text.replace(" ", "T"));
  return Number.isNaN(d.getTime()) ? null : d;
}

/** A date-only text or a moment as the locale's medium date: "Mar 5, 2026". */
export function formatDate(text: string | null | undefined, locale?: string): string {
  if (!text) return "";
  const day = parseDateKey(text);
  const date = day ? localMidnight(text) : readDateTime(text);
  if (!date) return text;
  const shown = displayLocale(locale);
  const options = { year: "numeric", month: "short", day: "numeric" } as const;
  return formatter("date", shown, () => new Intl.DateTimeFormat(shown, options)).format(date);
}

/** A month by its full name and the year, in the locale: "December 2026". */
export function formatMonthYear(date: Date, locale?: string): string {
  const shown = displayLocale(locale);
  return formatter("month", shown, () => new Intl.DateTimeFormat(shown, { month: "long", year: "numeric" })).format(date);
}

/** A moment in local time, without year and seconds: "Mar 5, 3:07 PM". */
export function formatDateTime(text: string | null | undefined, locale?: string): string {
  if (!text) return "";
  const date = readDateTime(text);
  if (!date) return text;
  const inLocale = displayLocale(locale);
  if (inLocale === "en-US") return englishMonthDayTime(date);
  const shown = formatter("moment", inLocale, () =>
    new Intl.DateTimeFormat(inLocale, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" }),
  ).format(date);
  // ICU puts a narrow no-break space before "AM"/"PM"; an ordinary blank reads and matches the same
  // in every engine the page runs in.
  return shown.replace(/\u202f/g, " ");
}

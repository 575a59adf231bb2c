// What a person types into the kit's date and time boxes, read into the document's forms
// (YYYY-MM-DD and HH:MM) and written back in the forms the boxes show.
import { parseDateKey } from "../state/dates";
import { formatTime } from "../state/format";

/**
 * The date box as typed: digits with separators put in as they come ("19850412" and "1985/4/12"
 * read "1985-04-12"). `text` is what the box shows; `value` is the date once it is complete and real,
 * "" for an empty box, and null while it is neither.
 */
export interface TypedDate {
  text: string;
  value: string | null;
}

export function readTypedDate(typed: string): TypedDate {
  const trimmed = typed.trim();
  if (trimmed === "") return { text: "", value: "" };
  const closed = /[^0-9]$/.test(trimmed);
  const pieces = trimmed.split(/[^0-9]+/).filter((piece) => piece !== "");
  // Fields take digits in order; a separator typed after a one-digit month or day closes it.
  let piece = 0;
  let at = 0;
  const take = (width: number): { digits: string; closedEarly: boolean } => {
    if (piece < pieces.length && at >= pieces[piece].length) {
      piece += 1;
      at = 0;
    }
    if (piece >= pieces.length) return { digits: "", closedEarly: false };
    const digits = pieces[piece].slice(at, at + width);
    at += digits.length;
    const endOfPiece = at >= pieces[piece].length;
    const separatorFollows = endOfPiece && (piece < pieces.length - 1 || closed);
    return { digits, closedEarly: digits.length < width && separatorFollows };
  };
  const year = take(4).digits;
  const monthTaken = year.length === 4 ? take(2) : { digits: "", closedEarly: false };
  const month = monthTaken.closedEarly ? monthTaken.digits.padStart(2, "0") : monthTaken.digits;
  const dayTaken = month.length === 2 ? take(2) : { digits: "", closedEarly: false };
  const day = dayTaken.closedEarly ? dayTaken.digits.padStart(2, "0") : dayTaken.digits;

  // Separators appear once the field before them is complete and something follows or was typed.
  const more = (digitsAfter: string) => digitsAfter !== "" || closed;
  let text = year;
  if (year.length === 4 && more(month)) text += `-${month}`;
  if (month.length === 2 && more(day)) text += `-${day}`;
  const candidate = `${year}-${month}-${day}`;
  return { text, value: parseDateKey(candidate) ? candidate : null };
}

/**
 * The time box as typed: "6:30 pm", "6:30pm", "6pm", "630 p", "18:30", "1830", "12 am". The value is
 * HH:MM once the text names a time, "" for an empty box, and null while it does not (yet).
 */
export function readTypedTime(typed: string): string | null {
  const text = typed.trim().toLowerCase().replace(/\./g, "");
  if (text === "") return "";
  const match = /^(\d{1,2})(?::?(\d{2}))?\s*(am?|pm?)?$/.exec(text);
  if (!match) return null;
  const [, hourText, minuteText, suffix] = match;
  // A bare "630" or "6" is still being typed; "0630", "18", "1830" and anything with am/pm is a time.
  if (!suffix && !minuteText && hourText.length < 2) return null;
  if (!suffix && minuteText && !text.includes(":") && hourText.length + minuteText.length < 4) {
    return null;
  }
  let hour = Number(hourText);
  const minutes = minuteText === undefined ? 0 : Number(minuteText);
  if (minutes > 59) return null;
  if (suffix) {
    if (hour < 1 || hour > 12) return null;
    hour = (hour % 12) + (suffix.startsWith("p") ? 12 : 0);
  } else if (hour > 23) {
    return null;
  }
  return `${String(hour).padStart(2, "0")}:${String(minutes).padStart(2, "0")}`;
}

/** The time box's text for a stored time, in the cards' form ("6:30 pm"). */
export function showTypedTime(value: string | null | undefined): string {
  return formatTime(value ?? "");
}

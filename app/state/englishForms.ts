// The two forms the home screen writes, in English (United States), written out by hand. They give
// exactly the texts Intl gives in that locale (the tests hold them to it), without Intl: the first
// Intl formatter of a page costs several milliseconds (ICU's locale data), and the home screen is the
// first drawing of every start.

const shortMonths = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

// Above this, whole hundredths no longer fit a double exactly; such amounts are left to Intl.
const largestWritten = 1e13;

/**
 * An amount with digit grouping and at most two fraction digits, as Intl.NumberFormat("en-US") writes it
 * with `maximumFractionDigits: 2` and `signDisplay: "negative"`: 1234.5 → "1,234.5", -0.004 → "0".
 * Like Intl, it rounds the shortest decimal that reads back as the number, half away from zero
 * (1.005 → "1.01"). Null for what it does not write (not finite, or 1e13 and beyond).
 */
export function englishAmount(value: number): string | null {
  if (!Number.isFinite(value) || Math.abs(value) >= largestWritten) return null;
  // String() writes the shortest decimal that reads back as the number; below 1e-6 it writes an exponent.
  const written = String(Math.abs(value));
  const parts = /^(\d+)(?:\.(\d+))?$/.exec(written);
  let hundredths = 0;
  if (parts) {
    const fraction = parts[2] ?? "";
    hundredths = Number(parts[1]) * 100 + Number((fraction + "00").slice(0, 2));
    if (fraction.length > 2 && fraction[2] >= "5") hundredths += 1;
  } else if (!/e-/.test(written)) {
    return null;
  }
  if (hundredths === 0) return "0";
  const units = Math.floor(hundredths / 100);
  const cents = hundredths % 100;
  const fractionText = cents === 0 ? "" : "." + String(cents).padStart(2, "0").replace(/0$/, "");
  const grouped = String(units).replace(/\B(?=(\d{3})+$)/g, ",");
  return (value < 0 ? "-" : "") + grouped + fractionText;
}

/**
 * A moment's local month, day and time, as Intl.DateTimeFormat("en-US") writes it with
 * `{ month: "short", day: "numeric", hour: "numeric", minute: "2-digit" }`, with an ordinary blank
 * before AM/PM: "Mar 5, 3:07 PM".
 */
export function englishMonthDayTime(date: Date): string {
  const hour = date.getHours();
  const minutes = String(date.getMinutes()).padStart(2, "0");
  return `${shortMonths[date.getMonth()]} ${date.getDate()}, ${hour % 12 || 12}:${minutes} ${hour < 12 ? "AM" : "PM"}`;
}

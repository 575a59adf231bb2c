// How the feed reader's time grows with hostile and large files: a file of folded lines, one giant
// line, and many events, each at two sizes so the ratio shows whether the growth is linear.
//   npx vitest bench --run bench/feed-parser.bench.ts
import { bench, describe } from "vitest";
import { parseFeedEvents } from "../app/schedule/feedParser";
import { keepFeedEvents } from "../app/schedule/feeds";

const MiB = 1024 * 1024;

/** One event whose SUMMARY is folded into lines of 75 characters until the file has `bytes`. */
function foldedFile(bytes: number): string {
  const parts = ["BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20260704\r\nSUMMARY:"];
  let size = parts[0].length;
  const fold = "\r\n " + "x".repeat(74);
  while (size < bytes) {
    parts.push(fold);
    size += fold.length;
  }
  parts.push("\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  return parts.join("");
}

/**
 * An event whose SUMMARY line is `bytes` long and opens a quoted parameter it never closes, so the
 * reader scans the whole line for the end of its name before taking the first colon.
 */
function giantLine(bytes: number): string {
  return 'BEGIN:VEVENT\r\nDTSTART:20260704\r\nSUMMARY;X="' + "a:\\,".repeat(Math.floor(bytes / 4)) + "\r\nEND:VEVENT\r\n";
}

function manyEvents(count: number): string {
  const lines = ["BEGIN:VCALENDAR"];
  for (let i = 0; i < count; i++) {
    const day = String(1 + (i % 28)).padStart(2, "0");
    lines.push(
      "BEGIN:VEVENT",
      `UID:${i}@bench`,
      `DTSTART:202607${day}T090000Z`,
      `DTEND:202607${day}T100000Z`,
      `SUMMARY:Fixture ${i}\\, round ${i % 7}`,
      "LOCATION:Ground 2",
      "BEGIN:VALARM",
      "SUMMARY:Reminder",
      "END:VALARM",
      "END:VEVENT",
    );
  }
  lines.push("END:VCALENDAR", "");
  return lines.join("\r\n");
}

const inputs = {
  folded1: foldedFile(1 * MiB),
  folded5: foldedFile(5 * MiB),
  giant1: giantLine(1 * MiB),
  giant5: giantLine(5 * MiB),
  events20k: manyEvents(20_000),
  events100k: manyEvents(100_000),
};
const now = Date.UTC(2026, 6, 1);

describe("feed reader", () => {
  bench("folded lines, 1 MiB", () => void parseFeedEvents(inputs.folded1, "f"));
  bench("folded lines, 5 MiB", () => void parseFeedEvents(inputs.folded5, "f"));
  bench("one giant line, 1 MiB", () => void parseFeedEvents(inputs.giant1, "f"));
  bench("one giant line, 5 MiB", () => void parseFeedEvents(inputs.giant5, "f"));
  bench("20,000 events, read and kept", () => void keepFeedEvents(parseFeedEvents(inputs.events20k, "f"), now));
  bench("100,000 events, read and kept", () => void keepFeedEvents(parseFeedEvents(inputs.events100k, "f"), now));
});

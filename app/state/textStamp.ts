// A stamp of a text: its length and a 53-bit hash of its characters (two 32-bit lanes with different
// seeds). The local store stamps the text it writes, and a start stamps the text it loads, so the
// sync can tell that the document loaded is the very one it wrote down a fingerprint for, without
// fingerprinting the whole document again (a walk over every member of a large family).

const seed1 = 0x9e3779b9;
const seed2 = 0x85ebca6b;
const step1 = 2654435761;
const step2 = 1597334677;

export function textStamp(text: string): string {
  let h1 = seed1;
  let h2 = seed2;
  const length = text.length;
  let i = 0;
  // Eight characters a turn, the same hash as one a turn. A one-year family's text (about 700,000
  // characters) then takes few enough turns that the web view's JavaScript engine runs the start's
  // stamp in its middle tier instead of also compiling it with its optimising one, whose compiler
  // and its work take over a megabyte of the page's memory for a loop that runs once at start.
  for (const whole = length - (length % 8); i < whole; i += 8) {
    let ch = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ ch, step1);
    h2 = Math.imul(h2 ^ ch, step2);
    ch = text.charCodeAt(i + 1);
    h1 = Math.imul(h1 ^ ch, step1);
    h2 = Math.imul(h2 ^ ch, step2);
    ch = text.charCodeAt(i + 2);
    h1 = Math.imul(h1 ^ ch, step1);
    h2 = Math.imul(h2 ^ ch, step2);
    ch = text.charCodeAt(i + 3);
    h1 = Math.imul(h1 ^ ch, step1);
    h2 = Math.imul(h2 ^ ch, step2);
    ch = text.charCodeAt(i + 4);
    h1 = Math.imul(h1 ^ ch, step1);
    h2 = Math.imul(h2 ^ ch, step2);
    ch = text.charCodeAt(i + 5);
    h1 = Math.imul(h1 ^ ch, step1);
    h2 = Math.imul(h2 ^ ch, step2);
    ch = text.charCodeAt(i + 6);
    h1 = Math.imul(h1 ^ ch, step1);
    h2 = Math.imul(h2 ^ ch, step2);
    ch = text.charCodeAt(i + 7);
    h1 = Math.imul(h1 ^ ch, step1);
    h2 = Math.imul(h2 ^ ch, step2);
  }
  for (; i < length; i++) {
    const ch = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ ch, step1);
    h2 = Math.imul(h2 ^ ch, step2);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  const hash = 4294967296 * (2097151 & h2) + (h1 >>> 0);
  return `${length.toString(36)}.${hash.toString(16).padStart(14, "0")}`;
}

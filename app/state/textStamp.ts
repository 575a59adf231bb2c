// A stamp of a text: its length and a 53-bit hash of its characters (two 32-bit lanes with different
// seeds). The local store stamps the text it writes, and a start stamps the text it loads, so the
// sync can tell that the document loaded is the very one it wrote down a fingerprint for, without
// fingerprinting the whole document again (a walk over every member of a large family).

export function textStamp(text: string): string {
  let h1 = 0x9e3779b9;
  let h2 = 0x85ebca6b;
  for (let i = 0; i < text.length; i++) {
    const ch = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ ch, 2654435761);
    h2 = Math.imul(h2 ^ ch, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  const hash = 4294967296 * (2097151 & h2) + (h1 >>> 0);
  return `${text.length.toString(36)}.${hash.toString(16).padStart(14, "0")}`;
}

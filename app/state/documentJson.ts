// The JSON text of the family document for the local store, built from the text of each list and
// record as it was last written: the document shares unchanged branches between versions, so after a
// change only the new branches are written out again. The result is exactly JSON.stringify's.

const written = new WeakMap<object, string>();

/** JSON.stringify(value) for the plain data of a document (no toJSON, no cycles). */
export function documentJson(value: unknown): string {
  if (value === null || typeof value !== "object") {
    return JSON.stringify(value) ?? "null";
  }
  const known = written.get(value);
  if (known !== undefined) return known;
  let text: string;
  if (Array.isArray(value)) {
    text = `[${value
      .map((item) => (item === undefined || typeof item === "function" || typeof item === "symbol" ? "null" : documentJson(item)))
      .join(",")}]`;
  } else {
    const parts: string[] = [];
    for (const [key, member] of Object.entries(value as Record<string, unknown>)) {
      if (member === undefined || typeof member === "function" || typeof member === "symbol") continue;
      parts.push(`${JSON.stringify(key)}:${documentJson(member)}`);
    }
    text = `{${parts.join(",")}}`;
  }
  written.set(value, text);
  return text;
}

// A document that arrives (received on the channel or pulled) is parsed anew: every list and record
// in it is a new object, although most of them hold what this device already has. Put in place of
// those the objects of a document it holds, the arrived document shares its unchanged branches as
// the device's own versions do, and everything remembered per branch (the fingerprint, the local
// store's text) is reused for them instead of being worked out again for the whole document.

type Branch = object;
type PlainRecord = Record<string, unknown>;

const isBranch = (value: unknown): value is Branch => typeof value === "object" && value !== null;

/** The `id` a list entry is matched by, when it is a record with one. */
function idOf(entry: unknown): string | undefined {
  if (!isBranch(entry) || Array.isArray(entry)) return undefined;
  const id = (entry as PlainRecord).id;
  return typeof id === "string" ? id : undefined;
}

function shareList(known: unknown[], arrived: unknown[]): unknown[] {
  let byId: Map<string, unknown> | null = null;
  let copy: unknown[] | null = null;
  let same = known.length === arrived.length;
  for (let i = 0; i < arrived.length; i++) {
    const item = arrived[i];
    let shared = item;
    if (isBranch(item)) {
      // Records are matched by id (one added or removed before them moves them), other entries
      // by position.
      let counterpart: unknown = known[i];
      const id = idOf(item);
      if (id !== undefined && idOf(counterpart) !== id) {
        if (byId === null) {
          byId = new Map();
          for (const entry of known) {
            const key = idOf(entry);
            if (key !== undefined && !byId.has(key)) byId.set(key, entry);
          }
        }
        counterpart = byId.get(id);
      }
      shared = shareBranches(counterpart, item);
      if (shared !== item) (copy ??= arrived.slice())[i] = shared;
    }
    if (same && !(i in known && shared === known[i])) same = false;
  }
  return same ? known : (copy ?? arrived);
}

function shareRecord(known: PlainRecord, arrived: PlainRecord): PlainRecord {
  const keys = Object.keys(arrived);
  let same = keys.length === Object.keys(known).length;
  let changed = false;
  const values: unknown[] = new Array(keys.length);
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    const value = arrived[key];
    const has = Object.hasOwn(known, key);
    const shared = isBranch(value) && has ? shareBranches(known[key], value) : value;
    values[i] = shared;
    if (shared !== value) changed = true;
    if (same && !(has && shared === known[key])) same = false;
  }
  if (same) return known;
  if (!changed) return arrived;
  // Written as own members whatever their names ("__proto__" among them), as JSON.parse does.
  return Object.fromEntries(keys.map((key, i) => [key, values[i]]));
}

/**
 * `arrived` with each list and record whose content equals the one at the same place in `known`
 * (list entries that are records matched by `id`) replaced by that one: equal in content to
 * `arrived`, keys in any order, and `known` itself when the whole of it is equal. Neither is changed.
 */
export function shareBranches<T>(known: unknown, arrived: T): T {
  if (known === arrived || !isBranch(known) || !isBranch(arrived)) return arrived;
  if (Array.isArray(arrived)) return (Array.isArray(known) ? shareList(known, arrived) : arrived) as T;
  if (Array.isArray(known)) return arrived;
  return shareRecord(known as PlainRecord, arrived as PlainRecord) as T;
}

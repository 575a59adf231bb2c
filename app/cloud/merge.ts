// The three-way merge of family documents: `base` is the last document this device and the
// household's stored copy agreed on, `local` the device's current document, `remote` the document
// that arrived. Records are matched by `id` in every collection; what only one side changed (added,
// edited or removed) takes that side's version; a record both sides edited takes each field from the
// side that changed it, and the remote value where both changed the same field; a record removed on
// one side and edited on the other stays removed. Scalars and plain
// records (the income, the settings, members this version does not know) merge the same way.
//
// The merge is symmetric apart from that last rule: records added on both sides land in an order
// that does not depend on which side is local, so that two devices merging each other's documents
// reach the same one.

import { documentHash, sameContent } from "./documentHash";

type Json = unknown;
type PlainRecord = Record<string, unknown>;
/** Whose value a field both sides changed takes. */
export type Prefer = "remote" | "local";

/** Where the document keeps its collections, and how each is ordered. */
export interface CollectionRule {
  path: readonly string[];
  /** "created": creation order, new records at the end; "newest-first": new records at the start. */
  order: "created" | "newest-first";
}

export const collectionRules: readonly CollectionRule[] = [
  { path: ["members"], order: "created" },
  { path: ["activities"], order: "created" },
  { path: ["reminders"], order: "created" },
  { path: ["chores"], order: "created" },
  { path: ["choreLog"], order: "created" },
  { path: ["shopping"], order: "newest-first" },
  { path: ["feeds"], order: "created" },
  { path: ["goals"], order: "created" },
  { path: ["finances", "categories"], order: "created" },
  { path: ["finances", "transactions"], order: "created" },
  { path: ["education", "subjects"], order: "created" },
  { path: ["education", "homework"], order: "created" },
  { path: ["education", "grades"], order: "created" },
  { path: ["education", "reading"], order: "created" },
];

export interface MergeResult {
  /** The merged document (not yet normalised). */
  doc: PlainRecord;
  /** Dotted paths of the remote document's collections that had the wrong type and were ignored. */
  damaged: string[];
}

function isRecord(value: unknown): value is PlainRecord {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The key a list entry is matched by: its id, or for an entry without one, its content. */
function entryKey(entry: unknown): string {
  if (isRecord(entry) && typeof entry.id === "string") return `id:${entry.id}`;
  return `value:${documentHash(entry)}`;
}

/** Entries by key in list order; a key seen again (a damaged list) gets a numbered key of its own. */
function keyed(list: readonly unknown[]): Map<string, unknown> {
  const map = new Map<string, unknown>();
  for (const entry of list) {
    const key = entryKey(entry);
    let unique = key;
    for (let n = 2; map.has(unique); n++) unique = `${key}#${n}`;
    map.set(unique, entry);
  }
  return map;
}

const absent = Symbol("absent");
type Maybe = unknown | typeof absent;

function same(left: Maybe, right: Maybe): boolean {
  if (left === absent || right === absent) return left === right;
  return sameContent(left, right);
}

/** One value merged three ways; `absent` where a side does not have it. */
function mergeValue(base: Maybe, local: Maybe, remote: Maybe, prefer: Prefer): Maybe {
  // Equal content keeps the local object, so unchanged branches stay shared.
  if (same(local, remote)) return local;
  if (same(local, base)) return remote;
  if (same(remote, base)) return local;
  // Both changed. Removal on one side and a change on the other: the removal stands (a copy
  // edited elsewhere before the removal must not bring a removed record back).
  if (local === absent || remote === absent) return absent;
  if (isRecord(local) && isRecord(remote)) {
    return mergeFields(isRecord(base) ? base : {}, local, remote, prefer);
  }
  if (isRecordList(local) && isRecordList(remote)) {
    return mergeList(Array.isArray(base) ? base : [], local, remote, "created", prefer);
  }
  return prefer === "local" ? local : remote;
}

function isRecordList(value: unknown): value is unknown[] {
  return Array.isArray(value) && value.every((entry) => isRecord(entry) && typeof entry.id === "string");
}

/** A record merged field by field. */
function mergeFields(base: PlainRecord, local: PlainRecord, remote: PlainRecord, prefer: Prefer): PlainRecord {
  const keys = [...Object.keys(remote), ...Object.keys(local).filter((key) => !Object.hasOwn(remote, key))];
  const entries: Array<[string, unknown]> = [];
  for (const key of keys) {
    const value = mergeValue(field(base, key), field(local, key), field(remote, key), prefer);
    if (value !== absent) entries.push([key, value]);
  }
  const merged = Object.fromEntries(entries);
  return sameContent(merged, local) ? local : merged;
}

function field(record: PlainRecord, key: string): Maybe {
  return Object.hasOwn(record, key) && record[key] !== undefined ? record[key] : absent;
}

/** A collection merged by entry key, in the collection's order. */
function mergeList(
  base: readonly unknown[],
  local: readonly unknown[],
  remote: readonly unknown[],
  order: CollectionRule["order"],
  prefer: Prefer,
): unknown[] {
  // The same list on both sides (an arrived document shares the branches it did not change): it
  // merges into itself, whatever the base.
  if (local === remote) return local as unknown[];
  const b = keyed(base);
  const l = keyed(local);
  const r = keyed(remote);
  const kept = new Map<string, unknown>();
  for (const key of new Set([...l.keys(), ...r.keys(), ...b.keys()])) {
    const value = mergeValue(
      b.has(key) ? b.get(key) : absent,
      l.has(key) ? l.get(key) : absent,
      r.has(key) ? r.get(key) : absent,
      prefer,
    );
    if (value !== absent) kept.set(key, value);
  }
  const ordered = orderKeys([...l.keys()], [...r.keys()], kept, order);
  const merged = ordered.map((key) => kept.get(key));
  if (merged.length === local.length && merged.every((entry, i) => entry === local[i])) {
    return local as unknown[];
  }
  return merged;
}

/**
 * The order of the kept keys: entries both sides hold in the remote order; each side's own entries
 * after the shared entry they follow on their side. Where both sides put new entries in the same
 * place, the run whose first entry sorts first goes first (newest first: the newer run), so that
 * the result does not depend on which side is local.
 */
function orderKeys(
  localKeys: string[],
  remoteKeys: string[],
  kept: Map<string, unknown>,
  order: CollectionRule["order"],
): string[] {
  const inLocal = new Set(localKeys);
  const inRemote = new Set(remoteKeys);
  const shared = remoteKeys.filter((key) => inLocal.has(key) && kept.has(key));
  const sharedSet = new Set(shared);
  /** Runs of one side's own entries, by the shared key they follow ("" for the start). */
  const runs = (keys: string[], other: Set<string>) => {
    const byAnchor = new Map<string, string[]>();
    let anchor = "";
    for (const key of keys) {
      if (sharedSet.has(key)) {
        anchor = key;
      } else if (!other.has(key) && kept.has(key)) {
        const run = byAnchor.get(anchor) ?? [];
        run.push(key);
        byAnchor.set(anchor, run);
      }
    }
    return byAnchor;
  };
  const localRuns = runs(localKeys, inRemote);
  const remoteRuns = runs(remoteKeys, inLocal);
  const rank = (key: string): string => {
    if (order === "newest-first") {
      const entry = kept.get(key);
      const added = isRecord(entry) && typeof entry.addedAt === "string" ? entry.addedAt : "";
      // Newer first: invert the text order of the moment.
      return `${[...added].map((ch) => String.fromCharCode(0xffff - ch.charCodeAt(0))).join("")}\u0000${key}`;
    }
    return key;
  };
  const gap = (anchor: string): string[] => {
    const mine = localRuns.get(anchor) ?? [];
    const theirs = remoteRuns.get(anchor) ?? [];
    if (mine.length === 0 || theirs.length === 0) return [...theirs, ...mine];
    return rank(mine[0]) < rank(theirs[0]) ? [...mine, ...theirs] : [...theirs, ...mine];
  };
  const result = gap("");
  for (const key of shared) result.push(key, ...gap(key));
  // Kept entries found on neither side's list cannot occur; entries held only in base are gone.
  return result;
}

/** Drops merge-made duplicates: one recurring copy per template and date, one log entry per chore and day. */
function withoutDuplicates(list: unknown[], sameOccasion: (entry: PlainRecord) => string | null): unknown[] {
  const chosen = new Map<string, unknown>();
  for (const entry of list) {
    if (!isRecord(entry)) continue;
    const occasion = sameOccasion(entry);
    if (occasion === null) continue;
    const held = chosen.get(occasion);
    // The copy with the smaller id stays, whichever device made it, so every device keeps the same one.
    if (!isRecord(held) || String(entry.id) < String(held.id)) chosen.set(occasion, entry);
  }
  const result = list.filter((entry) => {
    if (!isRecord(entry)) return true;
    const occasion = sameOccasion(entry);
    return occasion === null || chosen.get(occasion) === entry;
  });
  return result.length === list.length ? list : result;
}

/**
 * The lists found to hold no such duplicates, by rule. Documents are never changed in place, so a
 * list found so once (the merge's own result, shared from then on by the agreed and local documents
 * and by every arrived one that did not change it) is not read again at the next merge.
 */
const foundWithoutDuplicates = new WeakMap<(entry: PlainRecord) => string | null, WeakSet<unknown[]>>();

function withoutDuplicatesOnce(list: unknown[], sameOccasion: (entry: PlainRecord) => string | null): unknown[] {
  let found = foundWithoutDuplicates.get(sameOccasion);
  if (!found) foundWithoutDuplicates.set(sameOccasion, (found = new WeakSet()));
  if (found.has(list)) return list;
  const result = withoutDuplicates(list, sameOccasion);
  found.add(result);
  return result;
}

const recurringCopy = (entry: PlainRecord): string | null =>
  typeof entry.recurringFromId === "string" && typeof entry.date === "string"
    ? `${entry.recurringFromId}\u0000${entry.date}`
    : null;

const choreDay = (entry: PlainRecord): string | null =>
  typeof entry.choreId === "string" && typeof entry.date === "string"
    ? `${entry.choreId}\u0000${entry.date}`
    : null;

const duplicateRules: Record<string, (entry: PlainRecord) => string | null> = {
  "finances.transactions": recurringCopy,
  choreLog: choreDay,
};

function at(doc: unknown, path: readonly string[]): Maybe {
  let value: unknown = doc;
  for (const key of path) {
    if (!isRecord(value) || !Object.hasOwn(value, key) || value[key] === undefined) return absent;
    value = value[key];
  }
  return value;
}

/** A remote list or record where the local document holds the other kind, or a plain value. */
function otherShape(local: Maybe, remote: Maybe): boolean {
  if (local === absent || remote === absent) return false;
  if (Array.isArray(local)) return !Array.isArray(remote);
  if (isRecord(local)) return !isRecord(remote);
  return false;
}

/** The records that hold collections ("finances", "education"), by their key. */
const holders = new Set(collectionRules.filter((rule) => rule.path.length > 1).map((rule) => rule.path[0]));

/**
 * Merges `remote` into `local` over `base`. A remote collection that is missing or not a list, or a
 * remote document that is not a record at all, contributes nothing: the local one stays (the caller
 * logs the damaged paths). `base` may be null when no agreed document is known: every record then
 * counts as added by the side that has it. A field both sides changed takes the remote value, or the
 * local one with `prefer` "local".
 */
export function mergeDocuments(
  base: unknown,
  local: unknown,
  remote: unknown,
  prefer: Prefer = "remote",
): MergeResult {
  const damaged: string[] = [];
  const localDoc = isRecord(local) ? local : {};
  if (!isRecord(remote)) {
    return { doc: localDoc, damaged: ["(document)"] };
  }
  const baseDoc = isRecord(base) ? base : {};
  const rules = new Map(collectionRules.map((rule) => [rule.path.join("."), rule]));

  const mergeCollectionAt = (path: readonly string[]): Maybe => {
    const name = path.join(".");
    const rule = rules.get(name)!;
    const l = at(localDoc, path);
    const r = at(remote, path);
    const b = at(baseDoc, path);
    const localList = Array.isArray(l) ? l : [];
    if (!Array.isArray(r)) {
      // Missing (an older document) is quietly kept local; a wrong type is named.
      if (r !== absent) damaged.push(name);
      return l;
    }
    let merged = mergeList(Array.isArray(b) ? b : [], localList, r, rule.order, prefer);
    const duplicates = duplicateRules[name];
    if (duplicates) merged = withoutDuplicatesOnce(merged, duplicates);
    return merged;
  };

  const mergeHolder = (key: string): Maybe => {
    const l = field(localDoc, key);
    const r = field(remote, key);
    const b = field(baseDoc, key);
    const localRecord = isRecord(l) ? l : {};
    const remoteRecord = isRecord(r) ? r : {};
    if (r !== absent && !isRecord(r)) damaged.push(key);
    const innerRules = collectionRules.filter((rule) => rule.path[0] === key);
    const innerKeys = new Set(innerRules.map((rule) => rule.path[1]));
    // The holder's other members (the income) merge as values; its collections by their rules.
    const plain = (record: PlainRecord) =>
      Object.fromEntries(Object.entries(record).filter(([name]) => !innerKeys.has(name)));
    const rest = mergeValue(
      isRecord(b) ? plain(b) : absent,
      plain(localRecord),
      isRecord(r) ? plain(remoteRecord) : plain(localRecord),
      prefer,
    );
    const result: PlainRecord = { ...(isRecord(rest) ? rest : {}) };
    for (const rule of innerRules) {
      const value = mergeCollectionAt(rule.path);
      if (value !== absent) result[rule.path[1]] = value;
    }
    if (l === absent && Object.keys(result).length === 0) return absent;
    return sameContent(result, l) ? l : result;
  };

  const keys = [...Object.keys(remote), ...Object.keys(localDoc).filter((key) => !Object.hasOwn(remote, key))];
  const entries: Array<[string, unknown]> = [];
  for (const key of keys) {
    let value: Maybe;
    if (holders.has(key)) value = mergeHolder(key);
    else if (rules.has(key)) value = mergeCollectionAt([key]);
    else if (key === "settings" && field(remote, key) === absent) value = field(localDoc, key);
    else if (otherShape(field(localDoc, key), field(remote, key))) {
      damaged.push(key);
      value = field(localDoc, key);
    } else value = mergeValue(field(baseDoc, key), field(localDoc, key), field(remote, key), prefer);
    if (value !== absent) entries.push([key, value]);
  }
  // Collections the remote lacks entirely are kept above through the local keys.
  const doc = Object.fromEntries(entries);
  return { doc: sameContent(doc, localDoc) ? localDoc : doc, damaged };
}

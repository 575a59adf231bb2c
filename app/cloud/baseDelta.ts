// The last document this device and the backend agreed on, kept between runs as the difference from
// the local document (only what the device changed since), so that a start after edits the backend
// never got still merges them over the right base. The merge looks records up by id and takes the
// order from the two sides, so the base is rebuilt up to the order of its lists.

import { sameContent } from "./documentHash";
import { collectionRules } from "./merge";

type PlainRecord = Record<string, unknown>;

export interface BaseDelta {
  /** Members (top level, or inside finances and education) whose base value differs; absent: not in the base. */
  values: Array<{ path: string[]; value?: unknown; absent?: true }>;
  /** Per collection: base records that differ from or are missing in the local list, and ids only local has. */
  lists: Array<{ path: string[]; records: unknown[]; localOnly: string[] }>;
}

function isRecord(value: unknown): value is PlainRecord {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const idOf = (entry: unknown): string | null =>
  isRecord(entry) && typeof entry.id === "string" ? entry.id : null;

const listPaths = collectionRules.map((rule) => rule.path);
const isListPath = (path: string[]) => listPaths.some((p) => p.length === path.length && p.every((k, i) => k === path[i]));
const holders = new Set(listPaths.filter((p) => p.length > 1).map((p) => p[0]));

function field(record: PlainRecord, key: string): { has: boolean; value: unknown } {
  return Object.hasOwn(record, key) && record[key] !== undefined ? { has: true, value: record[key] } : { has: false, value: undefined };
}

/** What turns `local` back into `base`; null when they hold the same content. */
export function baseDelta(base: unknown, local: unknown): BaseDelta | null {
  if (!isRecord(base) || !isRecord(local)) return null;
  const delta: BaseDelta = { values: [], lists: [] };
  const compare = (b: PlainRecord, l: PlainRecord, prefix: string[]) => {
    for (const key of new Set([...Object.keys(b), ...Object.keys(l)])) {
      const path = [...prefix, key];
      const bv = field(b, key);
      const lv = field(l, key);
      if (prefix.length === 0 && holders.has(key) && isRecord(bv.value) && isRecord(lv.value)) {
        compare(bv.value, lv.value, path);
        continue;
      }
      if (bv.has && lv.has && sameContent(bv.value, lv.value)) continue;
      const bothLists = Array.isArray(bv.value) && Array.isArray(lv.value);
      if (isListPath(path) && bothLists && everyHasId(bv.value as unknown[]) && everyHasId(lv.value as unknown[])) {
        delta.lists.push({ path, ...listDelta(bv.value as unknown[], lv.value as unknown[]) });
      } else if (bv.has) {
        delta.values.push({ path, value: bv.value });
      } else {
        delta.values.push({ path, absent: true });
      }
    }
  };
  compare(base, local, []);
  return delta.values.length === 0 && delta.lists.length === 0 ? null : delta;
}

function everyHasId(list: unknown[]): boolean {
  return list.every((entry) => idOf(entry) !== null);
}

function listDelta(base: unknown[], local: unknown[]): { records: unknown[]; localOnly: string[] } {
  const localById = new Map(local.map((entry) => [idOf(entry)!, entry]));
  const baseIds = new Set(base.map((entry) => idOf(entry)!));
  const records = base.filter((entry) => {
    const mine = localById.get(idOf(entry)!);
    return mine === undefined || !sameContent(mine, entry);
  });
  const localOnly = [...localById.keys()].filter((id) => !baseIds.has(id));
  return { records, localOnly };
}

/** The base rebuilt from the local document and the delta (lists in an order of their own). */
export function applyBaseDelta(local: unknown, delta: BaseDelta | null): unknown {
  if (!isRecord(local) || delta === null) return local;
  const doc: PlainRecord = { ...local };
  for (const key of holders) if (isRecord(doc[key])) doc[key] = { ...(doc[key] as PlainRecord) };
  const holderOf = (path: string[]): PlainRecord | null => {
    if (path.length === 1) return doc;
    const holder = doc[path[0]];
    if (isRecord(holder)) return holder;
    const made: PlainRecord = {};
    doc[path[0]] = made;
    return made;
  };
  for (const { path, value, absent } of delta.values) {
    const holder = holderOf(path);
    if (!holder) continue;
    const key = path.at(-1)!;
    if (absent) delete holder[key];
    else holder[key] = value;
  }
  for (const { path, records, localOnly } of delta.lists) {
    const holder = holderOf(path);
    if (!holder) continue;
    const key = path.at(-1)!;
    const current = Array.isArray(holder[key]) ? (holder[key] as unknown[]) : [];
    const dropped = new Set(localOnly);
    const replaced = new Map(records.map((entry) => [idOf(entry), entry]));
    const kept = current
      .filter((entry) => !dropped.has(idOf(entry) ?? ""))
      .map((entry) => replaced.get(idOf(entry)) ?? entry);
    const present = new Set(kept.map((entry) => idOf(entry)));
    holder[key] = [...kept, ...records.filter((entry) => !present.has(idOf(entry)))];
  }
  return doc;
}

// Changes to a collection of records that share the document's one rule for them: saving an
// edited record keeps its place, a record not yet in the collection goes to the end.

/** Any record of the document: a plain object with a text id. */
export interface Identified {
  id: string;
}

/**
 * The list with `record` in place of the record with the same id, or with `record` appended when
 * no record has that id. The list given is left as it is; the other records are the same objects.
 */
export function upsertById<T extends Identified>(list: readonly T[], record: T): T[] {
  return list.some((existing) => existing.id === record.id)
    ? list.map((existing) => (existing.id === record.id ? record : existing))
    : [...list, record];
}

/** The list without the record of that id; the list given is left as it is. */
export function removeById<T extends Identified>(list: readonly T[], id: string): T[] {
  return list.filter((record) => record.id !== id);
}

/** The list with `change` applied to the record of that id; the same list when no record has that id. */
export function changeById<T extends Identified>(
  list: readonly T[],
  id: string,
  change: (record: T) => T,
): T[] {
  const at = list.findIndex((record) => record.id === id);
  if (at < 0) return list as T[];
  const changed = change(list[at]);
  if (changed === list[at]) return list as T[];
  return [...list.slice(0, at), changed, ...list.slice(at + 1)];
}

/** The keys of `O` that hold a list of records. */
export type ListKey<O> = {
  [K in keyof O]-?: NonNullable<O[K]> extends readonly Identified[] ? K : never;
}[keyof O];

/** The record type of the list under `key`. */
export type ListItem<O, K extends keyof O> = NonNullable<O[K]> extends readonly (infer I)[] ? I : never;

// A list under a key of a record that a damaged document may lack or hold as something else.
function listIn<O, K extends ListKey<O>>(owner: O, key: K): ListItem<O, K>[] {
  const list = owner[key];
  return Array.isArray(list) ? (list as ListItem<O, K>[]) : [];
}

/**
 * `owner` with the list under `key` replaced by `change` of it, sharing everything else: the step for
 * records in nested lists (finances.transactions, education.homework, a goal's milestones). A missing
 * or damaged list counts as empty.
 */
export function changeList<O extends object, K extends ListKey<O>>(
  owner: O,
  key: K,
  change: (list: ListItem<O, K>[]) => ListItem<O, K>[],
): O {
  return { ...owner, [key]: change(listIn(owner, key)) };
}

/** `owner` with `record` saved into its list under `key` (in place, or appended as a new record). */
export function upsertIn<O extends object, K extends ListKey<O>>(owner: O, key: K, record: ListItem<O, K>): O {
  return changeList(owner, key, (list) => upsertById(list as Identified[], record as Identified) as ListItem<O, K>[]);
}

/** `owner` without the record of that id in its list under `key`. */
export function removeIn<O extends object, K extends ListKey<O>>(owner: O, key: K, id: string): O {
  return changeList(owner, key, (list) => removeById(list as Identified[], id) as ListItem<O, K>[]);
}

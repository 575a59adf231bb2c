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

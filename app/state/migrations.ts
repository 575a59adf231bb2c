// The document's versions. A stored or received document is brought up to the current version by the
// migrations, in order, before it is merged with the defaults. Documents written before the first
// migration carry no version member: they are version 1.

export type RawDocument = Record<string, unknown>;

export interface Migration {
  /** The version the migration reads; it writes `from + 1`. */
  from: number;
  /** From a document of version `from` to one of version `from + 1`; leaves its input as it is. */
  migrate(doc: RawDocument): RawDocument;
}

/** Every migration so far, oldest first; a test holds that their versions run 1, 2, 3, ... without a gap. */
export const migrations: readonly Migration[] = [];

/** The version this build writes. */
export const documentVersion = 1 + migrations.length;

/** The version a document says it is: its `version` member, 1 when it has none or an unreadable one. */
export function versionOf(doc: RawDocument): number {
  const version = doc.version;
  return typeof version === "number" && Number.isInteger(version) && version >= 1 ? version : 1;
}

/**
 * The document brought to the newest version `list` knows, each migration from the document's version
 * on applied in order, with `version` set when any ran. A document of a newer version than the list knows
 * (written by a newer build) is left as it is: its members are carried along by the merge.
 */
export function migrateDocument(doc: RawDocument, list: readonly Migration[] = migrations): RawDocument {
  let current = doc;
  for (const migration of list) {
    if (migration.from < versionOf(current)) continue;
    current = { ...migration.migrate(current), version: migration.from + 1 };
  }
  return current;
}

/** The places where the list's versions break the run 1, 2, 3, ...; empty when none does. */
export function migrationGaps(list: readonly Migration[]): string[] {
  return list.flatMap((migration, index) =>
    migration.from === index + 1
      ? []
      : [`migration ${index + 1} reads version ${migration.from}, where version ${index + 1} was due`],
  );
}

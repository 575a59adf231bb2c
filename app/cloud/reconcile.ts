// How a document that arrives (received on the channel or pulled) meets this device's document.
//
// The household's row carries its version (`updated_at`, set by the database at every write), and
// this device writes only over the version it last agreed on (see `store_household_state`), so the
// last document both agreed on is exactly the base of a three-way merge with whatever arrives.

import { documentHash } from "./documentHash";
import { mergeDocuments } from "./merge";

/** The version of the stored document: its `updated_at` as the database gave it. */
export type Revision = string;

/**
 * A version as a number of microseconds, for ordering: the database writes "2026-12-21T02:05:00.5+00:00"
 * (or with a space, and up to six fraction digits); NaN for anything else.
 */
export function revisionOrder(revision: Revision): number {
  const match = /^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2}:\d{2})(?:\.(\d{1,6}))?(Z|[+-]\d{2}(?::?\d{2})?)$/.exec(
    revision,
  );
  if (!match) return Number.NaN;
  const [, day, time, fraction = "", zone] = match;
  const offset = zone === "Z" ? "Z" : zone.length === 3 ? `${zone}:00` : zone.replace(/^([+-]\d{2})(\d{2})$/, "$1:$2");
  const ms = Date.parse(`${day}T${time}${offset}`);
  return ms * 1000 + Number(fraction.padEnd(6, "0"));
}

/** Whether `revision` is older than `than` (both known); unknown forms are never older. */
export function isOlder(revision: Revision | null, than: Revision | null): boolean {
  if (revision === null || than === null) return false;
  const a = revisionOrder(revision);
  const b = revisionOrder(than);
  return Number.isFinite(a) && Number.isFinite(b) && a < b;
}

/** The document this device and the backend last agreed on, with its version. */
export interface Agreed {
  doc: unknown;
  revision: Revision | null;
}

export interface Reconciled {
  /** The document this device holds now (not yet normalised); `local` itself when nothing changed. */
  doc: unknown;
  /** Whether it differs from the local document. */
  changed: boolean;
  /** Whether it holds something the arrived document lacks, so it must be pushed. */
  push: boolean;
  /** Collections of the arrived document that were damaged and ignored. */
  damaged: string[];
}

/**
 * Merges an arrived document into the local one over the agreed one (null when none is known:
 * every record of either side is then kept). Without local changes that is taking it over.
 */
export function reconcile(base: unknown | null, local: unknown, remote: unknown): Reconciled {
  const remoteHash = documentHash(remote);
  if (documentHash(local) === remoteHash) return { doc: local, changed: false, push: false, damaged: [] };
  const { doc, damaged } = mergeDocuments(base, local, remote);
  const mergedHash = documentHash(doc);
  return {
    doc,
    changed: mergedHash !== documentHash(local),
    push: mergedHash !== remoteHash,
    damaged,
  };
}

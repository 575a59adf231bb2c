// What this device remembers between runs about the household document: the fingerprint of the
// document it last pulled, pushed or took over, per household. Kept in local storage.

import { documentHash } from "./documentHash";

export interface SyncMemory {
  /** The fingerprint last recorded for the household, or null. */
  lastKnown(householdId: string): string | null;
  remember(householdId: string, doc: unknown): void;
  forget(householdId: string): void;
}

export const syncMemoryKey = "kinnest.sync.v1";

interface Stored {
  householdId: string;
  hash: string;
}

function readStored(storage: Storage): Stored | null {
  try {
    const raw = storage.getItem(syncMemoryKey);
    if (raw === null) return null;
    const parsed: unknown = JSON.parse(raw);
    if (
      typeof parsed === "object" &&
      parsed !== null &&
      typeof (parsed as Stored).householdId === "string" &&
      typeof (parsed as Stored).hash === "string"
    ) {
      return parsed as Stored;
    }
  } catch {
    // An unreadable entry counts as nothing remembered.
  }
  return null;
}

/** One entry for the one current household of this device. */
export function storageSyncMemory(storage: Storage | null): SyncMemory {
  return {
    lastKnown(householdId) {
      if (!storage) return null;
      const stored = readStored(storage);
      return stored && stored.householdId === householdId ? stored.hash : null;
    },
    remember(householdId, doc) {
      if (!storage) return;
      try {
        const entry: Stored = { householdId, hash: documentHash(doc) };
        storage.setItem(syncMemoryKey, JSON.stringify(entry));
      } catch {
        // A full or blocked store only costs the start-up comparison.
      }
    },
    forget(householdId) {
      if (!storage) return;
      try {
        if (readStored(storage)?.householdId === householdId) storage.removeItem(syncMemoryKey);
      } catch {
        // As above.
      }
    },
  };
}

/** The page's local storage, or null where it cannot be reached. */
export function pageStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

// What this device remembers between runs about the household document, for its one current
// household: the fingerprint of the document it last pulled, pushed or took over (the household's
// stored document as far as this device knows), and the fingerprint of its own local document as
// it last held it. Kept in local storage.

import { documentHash } from "./documentHash";

export interface SyncMemory {
  /** The fingerprint of the household's stored document as last seen, or null. */
  lastKnown(householdId: string): string | null;
  remember(householdId: string, storedDoc: unknown): void;
  /** The fingerprint of this device's document as it last held it for the household, or null. */
  lastLocal(householdId: string): string | null;
  rememberLocal(householdId: string, localDoc: unknown): void;
  forget(householdId: string): void;
}

export const syncMemoryKey = "kinnest.sync.v1";

interface Stored {
  householdId: string;
  hash: string | null;
  local: string | null;
}

const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);

function readStored(storage: Storage): Stored | null {
  try {
    const raw = storage.getItem(syncMemoryKey);
    if (raw === null) return null;
    const parsed: unknown = JSON.parse(raw);
    if (typeof parsed !== "object" || parsed === null) return null;
    const record = parsed as Record<string, unknown>;
    if (typeof record.householdId !== "string") return null;
    return {
      householdId: record.householdId,
      hash: textOrNull(record.hash),
      local: textOrNull(record.local),
    };
  } catch {
    // An unreadable entry counts as nothing remembered.
    return null;
  }
}

/** One entry, for the device's current household. */
export function storageSyncMemory(storage: Storage | null): SyncMemory {
  const entry = (householdId: string): Stored | null => {
    if (!storage) return null;
    const stored = readStored(storage);
    return stored && stored.householdId === householdId ? stored : null;
  };
  const write = (householdId: string, change: Partial<Stored>) => {
    if (!storage) return;
    const current = entry(householdId) ?? { householdId, hash: null, local: null };
    try {
      storage.setItem(syncMemoryKey, JSON.stringify({ ...current, ...change }));
    } catch {
      // A full or blocked store only costs the start-up comparison.
    }
  };
  return {
    lastKnown: (householdId) => entry(householdId)?.hash ?? null,
    remember: (householdId, storedDoc) => write(householdId, { hash: documentHash(storedDoc) }),
    lastLocal: (householdId) => entry(householdId)?.local ?? null,
    rememberLocal: (householdId, localDoc) => write(householdId, { local: documentHash(localDoc) }),
    forget(householdId) {
      if (!storage || !entry(householdId)) return;
      try {
        storage.removeItem(syncMemoryKey);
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

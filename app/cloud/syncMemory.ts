// What this device remembers between runs about the household cloud, in local storage:
// - the signed-in user's household (id, name, invite code), so that a start without network (or
//   before any answer) shows the family's frame at once;
// - for that household, the version and fingerprint of the stored document this device last agreed
//   on, and the fingerprint of its own document as it last held it: at the next start they tell
//   whether the stored document changed meanwhile and whether the local one holds changes the
//   backend lacks; with that fingerprint, the stamp of the local store's text it was written as, by
//   which a start knows the document it loaded is that one without fingerprinting it again.

import type { AuthUser } from "./authUser";
import type { BaseDelta } from "./baseDelta";
import { documentHash } from "./documentHash";
import type { Household } from "./household";

export interface Agreement {
  /** The version (`updated_at`) of the stored document last agreed on, or null. */
  revision: string | null;
  /** Its fingerprint, or null. */
  hash: string | null;
}

/** The household of a signed-in user, as remembered. */
export interface RememberedAccount {
  user: AuthUser;
  household: Household;
}

export interface SyncMemory {
  agreed(householdId: string): Agreement;
  rememberAgreed(householdId: string, revision: string | null, storedDoc: unknown): void;
  /** The fingerprint of this device's document as it last held it for the household, or null. */
  lastLocal(householdId: string): string | null;
  /** The stamp (`textStamp`) of the local store's text that document was written as, or null. */
  lastLocalStamp(householdId: string): string | null;
  /** `stamp`: that of the local store's text `localDoc` was written as, when it is known. */
  rememberLocal(householdId: string, localDoc: unknown, stamp?: string | null): void;
  /**
   * The agreed document as the difference from the local one whose fingerprint is `localHash`
   * (null delta: the local document is the agreed one).
   */
  keptBase(householdId: string): { localHash: string; delta: BaseDelta | null } | null;
  rememberBase(householdId: string, localHash: string, delta: BaseDelta | null): void;
  forget(householdId: string): void;
  account(): RememberedAccount | null;
  rememberAccount(account: RememberedAccount): void;
  forgetAccount(): void;
}

export const syncMemoryKey = "kinnest.sync.v1";
export const accountKey = "kinnest.account.v1";
export const baseKey = "kinnest.sync.base.v1";

interface Stored {
  householdId: string;
  revision: string | null;
  hash: string | null;
  local: string | null;
  localStamp: string | null;
}

const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);

function readJson(storage: Storage, key: string): Record<string, unknown> | null {
  try {
    const raw = storage.getItem(key);
    if (raw === null) return null;
    const parsed: unknown = JSON.parse(raw);
    return typeof parsed === "object" && parsed !== null && !Array.isArray(parsed)
      ? (parsed as Record<string, unknown>)
      : null;
  } catch {
    // An unreadable entry counts as nothing remembered.
    return null;
  }
}

function readStored(storage: Storage): Stored | null {
  const record = readJson(storage, syncMemoryKey);
  if (!record || typeof record.householdId !== "string") return null;
  return {
    householdId: record.householdId,
    revision: textOrNull(record.revision),
    hash: textOrNull(record.hash),
    local: textOrNull(record.local),
    localStamp: textOrNull(record.localStamp),
  };
}

function readAccount(storage: Storage): RememberedAccount | null {
  const record = readJson(storage, accountKey);
  const user = record?.user as Record<string, unknown> | undefined;
  const household = record?.household as Record<string, unknown> | undefined;
  if (typeof user?.id !== "string" || typeof household?.id !== "string") return null;
  return {
    user: typeof user.email === "string" ? { id: user.id, email: user.email } : { id: user.id },
    household: {
      id: household.id,
      name: textOrNull(household.name) ?? "",
      invite_code: textOrNull(household.invite_code) ?? "",
    },
  };
}

/** One entry, for the device's current household. */
export function storageSyncMemory(storage: Storage | null): SyncMemory {
  const entry = (householdId: string): Stored | null => {
    if (!storage) return null;
    const stored = readStored(storage);
    return stored && stored.householdId === householdId ? stored : null;
  };
  const put = (key: string, value: unknown) => {
    try {
      storage?.setItem(key, JSON.stringify(value));
    } catch {
      // A full or blocked store only costs what the next start can tell.
    }
  };
  const remove = (key: string) => {
    try {
      storage?.removeItem(key);
    } catch {
      // As above.
    }
  };
  const write = (householdId: string, change: Partial<Stored>) => {
    const current = entry(householdId) ?? { householdId, revision: null, hash: null, local: null, localStamp: null };
    put(syncMemoryKey, { ...current, ...change });
  };
  return {
    agreed: (householdId) => {
      const stored = entry(householdId);
      return { revision: stored?.revision ?? null, hash: stored?.hash ?? null };
    },
    rememberAgreed: (householdId, revision, storedDoc) =>
      write(householdId, { revision, hash: documentHash(storedDoc) }),
    lastLocal: (householdId) => entry(householdId)?.local ?? null,
    keptBase(householdId) {
      const record = storage ? readJson(storage, baseKey) : null;
      if (!record || record.householdId !== householdId || typeof record.localHash !== "string") return null;
      const delta = record.delta as BaseDelta | null;
      const shaped =
        delta === null ||
        (typeof delta === "object" && Array.isArray(delta.values) && Array.isArray(delta.lists));
      return shaped ? { localHash: record.localHash, delta } : null;
    },
    rememberBase: (householdId, localHash, delta) => put(baseKey, { householdId, localHash, delta }),
    lastLocalStamp: (householdId) => entry(householdId)?.localStamp ?? null,
    // The fingerprint and the stamp always change together, so that a stamp never vouches for another document.
    rememberLocal: (householdId, localDoc, stamp = null) =>
      write(householdId, { local: documentHash(localDoc), localStamp: stamp }),
    forget(householdId) {
      if (entry(householdId)) remove(syncMemoryKey);
      if (storage && readJson(storage, baseKey)?.householdId === householdId) remove(baseKey);
    },
    account: () => (storage ? readAccount(storage) : null),
    rememberAccount: ({ user, household }) =>
      put(accountKey, {
        user: { id: user.id, email: user.email },
        household: { id: household.id, name: household.name, invite_code: household.invite_code },
      }),
    forgetAccount: () => remove(accountKey),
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

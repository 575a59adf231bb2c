// A HouseholdSync that reports a signed-in user with a current household and keeps the document to
// itself: for component tests of screens behind the sign-in gate (pass it to AppRoot as `createSync`).

import type { StateHolder } from "../state/holder";
import { normalizeState } from "../state/store";
import type { FamilyState } from "../state/types";
import type { AuthUser } from "../cloud/authUser";
import type { Household } from "../cloud/household";
import { HouseholdSync, type SyncBackend } from "../cloud/householdSync";
import { storageSyncMemory } from "../cloud/syncMemory";
import { realClock } from "../cloud/timers";
import type { UserSnapshot } from "../cloud/userWatcher";

export const readyHousehold: Household = { id: "household-1", name: "The Tavrennes", invite_code: "ABC234" };
export const readyUser: AuthUser = { id: "user-1", email: "parent@example.com" };

export function readySync(
  holder: StateHolder,
  household: Household = readyHousehold,
  user: AuthUser = readyUser,
): HouseholdSync<FamilyState> {
  const snapshot: UserSnapshot = { user, loading: false };
  const backend: SyncBackend = {
    lookupHousehold: async () => household,
    leaveHousehold: async () => {},
    pullState: async () => ({ kind: "none" }),
    storeState: async () => ({ kind: "stored", revision: new Date().toISOString() }),
    storeStateOnExit: () => {},
    subscribeHouseholdState: () => () => {},
  };
  return new HouseholdSync<FamilyState>({
    users: { current: snapshot, subscribe: () => () => {}, start() {}, stop() {} },
    document: holder,
    backend,
    clock: realClock,
    memory: storageSyncMemory(null),
    normalize: normalizeState,
  });
}

// The page's HouseholdSync, created with the state holder and started before the first paint.

import { useLayoutEffect, useMemo, useState } from "preact/hooks";
import { normalizeState } from "../state/store";
import type { StateHolder } from "../state/holder";
import type { FamilyState } from "../state/types";
import { authSource } from "./auth";
import { getBackendClient } from "./client";
import type { Household } from "./household";
import { createSyncBackend } from "./householdState";
import { HouseholdSync, type SyncSnapshot } from "./householdSync";
import { pageStorage, storageSyncMemory } from "./syncMemory";
import { realClock } from "./timers";
import { UserWatcher } from "./userWatcher";

export interface HouseholdSyncView extends SyncSnapshot {
  setHousehold(household: Household): void;
  leave(): Promise<void>;
}

export function createPageSync(holder: StateHolder): HouseholdSync<FamilyState> {
  const client = getBackendClient();
  return new HouseholdSync<FamilyState>({
    users: new UserWatcher(authSource(client), realClock),
    document: holder,
    backend: createSyncBackend(client),
    clock: realClock,
    memory: storageSyncMemory(pageStorage()),
    normalize: normalizeState,
  });
}

export type CreateSync = (holder: StateHolder) => HouseholdSync<FamilyState>;

export function useHouseholdSync(
  holder: StateHolder,
  createSync: CreateSync = createPageSync,
): HouseholdSyncView {
  const [sync] = useState(() => createSync(holder));
  const [snapshot, setSnapshot] = useState<SyncSnapshot>(sync.current);
  useLayoutEffect(() => {
    const stopListening = sync.subscribe(setSnapshot);
    sync.start();
    setSnapshot(sync.current);
    const pageHidden = () => sync.pageHidden();
    const networkBack = () => sync.networkBack();
    window.addEventListener("pagehide", pageHidden);
    window.addEventListener("online", networkBack);
    return () => {
      window.removeEventListener("pagehide", pageHidden);
      window.removeEventListener("online", networkBack);
      stopListening();
      sync.stop();
    };
  }, [sync]);
  const actions = useMemo(
    () => ({
      setHousehold: (household: Household) => sync.setHousehold(household),
      leave: () => sync.leave(),
    }),
    [sync],
  );
  return { ...snapshot, ...actions };
}

// The page's HouseholdSync, created with the state holder and started before the first paint, and
// the page events it follows: the network going and coming back, the window going away, coming back
// from sleep, and the desktop shell asking for a pending push before it closes the window.

import { useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { normalizeState } from "../state/store";
import type { StateHolder } from "../state/holder";
import type { FamilyState } from "../state/types";
import { authSource } from "./auth";
import { afterFirstFrame, deferredAuthSource, deferredBackend } from "./afterFrame";
import { getBackendClient, hasBackend } from "./client";
import type { Household } from "./household";
import { createSyncBackend } from "./householdState";
import { HouseholdSync, type SyncSnapshot } from "./householdSync";
import { pageStorage, storageSyncMemory } from "./syncMemory";
import { buildSettings } from "./settings";
import { realClock } from "./timers";
import { UserWatcher } from "./userWatcher";

export interface HouseholdSyncView extends SyncSnapshot {
  setHousehold(household: Household): void;
  leave(): Promise<void>;
  restore(state: unknown): void;
  householdDeleted(householdId: string): void;
}

const browserNetwork = {
  online: () => (typeof navigator === "undefined" ? true : navigator.onLine !== false),
};

/**
 * The page's sync. A remembered user and household are current as soon as it starts, and the frame
 * is drawn with them from the local document: the backend client is then made, and asked, only once
 * that frame is on the screen (`ready`, by default). Without a remembered household the screen
 * waits for the backend's answer, which is asked at once.
 */
export function createPageSync(holder: StateHolder, ready?: Promise<void>): HouseholdSync<FamilyState> {
  const connected = hasBackend(buildSettings);
  const memory = storageSyncMemory(pageStorage());
  ready ??= memory.account() ? afterFirstFrame() : Promise.resolve();
  return new HouseholdSync<FamilyState>({
    users: new UserWatcher(connected ? deferredAuthSource(() => authSource(getBackendClient())!, ready) : null, realClock),
    document: holder,
    backend: connected ? deferredBackend(() => createSyncBackend(getBackendClient()), ready) : createSyncBackend(null),
    clock: realClock,
    memory,
    normalize: normalizeState,
    network: browserNetwork,
  });
}

export type CreateSync = (holder: StateHolder) => HouseholdSync<FamilyState>;

/** How often the page looks at the clock to notice that the machine slept. */
const wakeCheckMs = 15_000;
/** A gap this much longer than the check means the page was not running: pull again. */
const wakeGapMs = 30_000;
/** A window hidden at least this long pulls again when shown. */
const hiddenPullMs = 30_000;

/** The hook the desktop shell calls when the window is closed: resolves once a pending push is done. */
declare global {
  interface Window {
    kinnestFinishSync?: () => Promise<boolean>;
  }
}

/**
 * The page's sync, started before the first paint. `afterInitialSync` runs each time a household's
 * initial synchronisation completes (see `HouseholdSync.onInitialSync`).
 */
export function useHouseholdSync(
  holder: StateHolder,
  createSync: CreateSync = createPageSync,
  afterInitialSync?: () => void,
): HouseholdSyncView {
  // Started before the first drawing, so that it already shows what the device remembers (a
  // signed-in user's household draws the frame at once), with no second drawing before the first
  // frame is on the screen.
  const [sync] = useState(() => {
    const made = createSync(holder);
    made.start();
    performance.mark("kinnest:sync-started");
    return made;
  });
  const [snapshot, setSnapshot] = useState<SyncSnapshot>(() => sync.current);
  const initialSyncDone = useRef(afterInitialSync);
  initialSyncDone.current = afterInitialSync;
  useLayoutEffect(() => {
    const stopListening = sync.subscribe(setSnapshot);
    const stopInitial = sync.onInitialSync(() => initialSyncDone.current?.());
    // What changed between the start and this subscription.
    setSnapshot(sync.current);
    const pageHidden = () => sync.pageHidden();
    const networkChanged = () => sync.networkChanged();
    let hiddenAt: number | null = null;
    const visibilityChanged = () => {
      if (document.visibilityState === "hidden") {
        hiddenAt = Date.now();
        return;
      }
      if (hiddenAt !== null && Date.now() - hiddenAt >= hiddenPullMs) sync.resume();
      hiddenAt = null;
    };
    let lastTick = Date.now();
    const wakeTimer = setInterval(() => {
      const now = Date.now();
      if (now - lastTick > wakeCheckMs + wakeGapMs) sync.resume();
      lastTick = now;
    }, wakeCheckMs);
    window.addEventListener("pagehide", pageHidden);
    window.addEventListener("online", networkChanged);
    window.addEventListener("offline", networkChanged);
    document.addEventListener("visibilitychange", visibilityChanged);
    window.kinnestFinishSync = () => sync.flush();
    return () => {
      window.removeEventListener("pagehide", pageHidden);
      window.removeEventListener("online", networkChanged);
      window.removeEventListener("offline", networkChanged);
      document.removeEventListener("visibilitychange", visibilityChanged);
      clearInterval(wakeTimer);
      delete window.kinnestFinishSync;
      stopListening();
      stopInitial();
      sync.stop();
    };
  }, [sync]);
  const actions = useMemo(
    () => ({
      setHousehold: (household: Household) => sync.setHousehold(household),
      leave: () => sync.leave(),
      restore: (state: unknown) => sync.restore(state),
      householdDeleted: (householdId: string) => sync.householdDeleted(householdId),
    }),
    [sync],
  );
  return { ...snapshot, ...actions };
}

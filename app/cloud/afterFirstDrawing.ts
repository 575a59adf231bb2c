// The page's backend work at start waits for the first drawing of the page: building the backend
// client (its sign-in, realtime and data parts) and starting the first requests cost the main thread
// some ten milliseconds, which would otherwise come before the family is on the screen. The sync
// itself starts before the first drawing (it shows what the device remembers); what it asks of the
// backend goes out a frame later. Work asked for after the first drawing goes out at once.

import type { AuthSource } from "./userWatcher";
import type { SyncBackend } from "./householdSync";

let drawn: Promise<void> | null = null;

/** Resolves once the page has drawn its first frame (at once where nothing is drawn). */
export function firstDrawing(): Promise<void> {
  drawn ??=
    typeof requestAnimationFrame === "function"
      ? new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)))
      : Promise.resolve();
  return drawn;
}

/** Subscribes once `ready` resolves, unless unsubscribed before; returns the unsubscribe. */
function subscribeWhen(ready: Promise<void>, subscribe: () => () => void): () => void {
  let stop: (() => void) | null = null;
  let stopped = false;
  void ready.then(() => {
    if (!stopped) stop = subscribe();
  });
  return () => {
    stopped = true;
    stop?.();
  };
}

/** `make()`'s sign-in side, made and asked once `ready` resolves. */
export function authSourceWhen(ready: Promise<void>, make: () => AuthSource): AuthSource {
  let made: AuthSource | null = null;
  const source = () => (made ??= make());
  return {
    currentUser: () => ready.then(() => source().currentUser()),
    onUserChange: (listener) => subscribeWhen(ready, () => source().onUserChange(listener)),
  };
}

/**
 * `make()`'s backend, made and asked once `ready` resolves; except the store of a page going away,
 * which cannot wait.
 */
export function syncBackendWhen(ready: Promise<void>, make: () => SyncBackend): SyncBackend {
  let made: SyncBackend | null = null;
  const backend = () => (made ??= make());
  const later = <T>(call: (backend: SyncBackend) => Promise<T>) => ready.then(() => call(backend()));
  return {
    lookupHousehold: (userId) => later((b) => b.lookupHousehold(userId)),
    leaveHousehold: (householdId, userId) => later((b) => b.leaveHousehold(householdId, userId)),
    pullState: (householdId, held) => later((b) => b.pullState(householdId, held)),
    storeState: (householdId, state, expected) => later((b) => b.storeState(householdId, state, expected)),
    storeStateOnExit: (householdId, state, expected) => backend().storeStateOnExit(householdId, state, expected),
    subscribeHouseholdState: (householdId, receive, connection) =>
      subscribeWhen(ready, () => backend().subscribeHouseholdState(householdId, receive, connection)),
  };
}

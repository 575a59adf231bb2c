// The sync's network side waits for the page's first frame. A remembered household is drawn from
// the local document, so nothing in that frame needs the backend: its client, the sign-in side's
// start (reading and checking the stored session) and the first requests would only hold the frame
// back by their length. They begin once the frame is on the screen, a frame or so later than the
// frame's own work would let them.

import type { AuthSource } from "./userWatcher";
import type { SyncBackend } from "./householdSync";

/** What `afterFirstFrame` needs of the window. */
export interface FrameScheduler {
  requestAnimationFrame(run: () => void): unknown;
  setTimeout(run: () => void, ms?: number): unknown;
}

/** The longest the network side waits: a hidden window draws no frames at all. */
export const frameWaitLimitMs = 500;

/**
 * Resolves once the next frame has been drawn and the tasks that frame let through (the page's
 * effects) have run, or after `limitMs` when no frame comes.
 */
export function afterFirstFrame(scheduler: FrameScheduler = window, limitMs = frameWaitLimitMs): Promise<void> {
  return new Promise((resolve) => {
    scheduler.setTimeout(resolve, limitMs);
    // The animation frame callback runs before the drawing; the first task after it, after the
    // drawing; the one queued from there, after the tasks the drawing let through.
    scheduler.requestAnimationFrame(() => scheduler.setTimeout(() => scheduler.setTimeout(resolve)));
  });
}

/** Starts `subscribe` once `ready` resolves, unless the returned stop came first. */
function subscribeWhenReady(ready: Promise<void>, subscribe: () => () => void): () => void {
  let stop: (() => void) | null = null;
  let stopped = false;
  void ready.then(() => {
    if (!stopped) stop = subscribe();
  });
  return () => {
    stopped = true;
    stop?.();
    stop = null;
  };
}

/** The auth side made (by `make`, once) and asked only after `ready`. */
export function deferredAuthSource(make: () => AuthSource, ready: Promise<void>): AuthSource {
  let source: AuthSource | null = null;
  const real = () => (source ??= make());
  return {
    async currentUser() {
      await ready;
      return real().currentUser();
    },
    onUserChange: (listener) => subscribeWhenReady(ready, () => real().onUserChange(listener)),
  };
}

/**
 * The backend made (by `make`, once) and asked only after `ready`; except the store of a closing
 * page, which cannot wait and makes it at once.
 */
export function deferredBackend(make: () => SyncBackend, ready: Promise<void>): SyncBackend {
  let backend: SyncBackend | null = null;
  const real = () => (backend ??= make());
  return {
    async lookupHousehold(userId) {
      await ready;
      return real().lookupHousehold(userId);
    },
    async leaveHousehold(householdId, userId) {
      await ready;
      return real().leaveHousehold(householdId, userId);
    },
    async pullState(householdId, held) {
      await ready;
      return real().pullState(householdId, held);
    },
    async storeState(householdId, state, expected) {
      await ready;
      return real().storeState(householdId, state, expected);
    },
    storeStateOnExit: (householdId, state, expected) => real().storeStateOnExit(householdId, state, expected),
    subscribeHouseholdState: (householdId, receive, connection) =>
      subscribeWhenReady(ready, () => real().subscribeHouseholdState(householdId, receive, connection)),
  };
}

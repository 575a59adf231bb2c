import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../testing/deferred";
import { defaultState } from "../state/defaults";
import { StateHolder } from "../state/holder";
import { afterFirstFrame, deferredAuthSource, deferredBackend, type FrameScheduler } from "./afterFrame";
import type { SyncBackend } from "./householdSync";
import { storageSyncMemory } from "./syncMemory";
import { createPageSync } from "./useHouseholdSync";
import type { AuthSource } from "./userWatcher";

/** A window whose frames and timers run only when the test says so. */
function handScheduler() {
  const frames: Array<() => void> = [];
  const timers: Array<{ run: () => void; ms: number }> = [];
  const scheduler: FrameScheduler = {
    requestAnimationFrame: (run) => frames.push(run),
    setTimeout: (run, ms = 0) => timers.push({ run, ms }),
  };
  /** Runs the timers queued so far without a delay (a task each), not those they queue. */
  const runDueTimers = () => {
    const due = timers.filter((t) => t.ms === 0);
    timers.splice(0, timers.length, ...timers.filter((t) => t.ms !== 0));
    for (const timer of due) timer.run();
  };
  const runLimit = () => timers.filter((t) => t.ms > 0).forEach((t) => t.run());
  return { scheduler, frames, timers, runDueTimers, runLimit };
}

const settled = async (promise: Promise<unknown>) => {
  let done = false;
  void promise.then(() => (done = true));
  for (let i = 0; i < 5; i++) await Promise.resolve();
  return done;
};

describe("afterFirstFrame", () => {
  it("resolves after the frame's drawing and the tasks that drawing let through, not before", async () => {
    const hand = handScheduler();
    const ready = afterFirstFrame(hand.scheduler, 500);
    expect(await settled(ready)).toBe(false);
    hand.frames.splice(0).forEach((run) => run()); // before the drawing
    expect(await settled(ready)).toBe(false);
    hand.runDueTimers(); // the first task after the drawing, where the page's effects run too
    expect(await settled(ready)).toBe(false);
    hand.runDueTimers();
    expect(await settled(ready)).toBe(true);
  });

  it("resolves after the limit in a window that draws no frame", async () => {
    const hand = handScheduler();
    const ready = afterFirstFrame(hand.scheduler, 500);
    expect(hand.timers.map((t) => t.ms)).toEqual([500]);
    expect(await settled(ready)).toBe(false);
    hand.runLimit();
    expect(await settled(ready)).toBe(true);
  });
});

/** A backend that notes every call it gets and answers each with its own name. */
function notingBackend() {
  const calls: string[] = [];
  const stops: string[] = [];
  const backend: SyncBackend = {
    lookupHousehold: async (userId) => (calls.push(`lookupHousehold ${userId}`), { id: "h", name: "Home", invite_code: "c" }),
    leaveHousehold: async (householdId, userId) => void calls.push(`leaveHousehold ${householdId} ${userId}`),
    pullState: async (householdId, held) => (calls.push(`pullState ${householdId} ${held}`), { kind: "missing" }) as never,
    storeState: async (householdId, _state, expected) => (calls.push(`storeState ${householdId} ${expected}`), { kind: "stored" }) as never,
    storeStateOnExit: (householdId, _state, expected) => void calls.push(`storeStateOnExit ${householdId} ${expected}`),
    subscribeHouseholdState: (householdId) => {
      calls.push(`subscribeHouseholdState ${householdId}`);
      return () => stops.push(householdId);
    },
  };
  return { backend, calls, stops };
}

describe("deferredBackend", () => {
  const asks: Array<[string, (b: SyncBackend) => Promise<unknown>, string]> = [
    ["lookupHousehold", (b) => b.lookupHousehold("u1"), "lookupHousehold u1"],
    ["leaveHousehold", (b) => b.leaveHousehold("h1", "u1"), "leaveHousehold h1 u1"],
    ["pullState", (b) => b.pullState("h1", "v3"), "pullState h1 v3"],
    ["storeState", (b) => b.storeState("h1", { n: 1 }, "v3"), "storeState h1 v3"],
  ];

  it.each(asks)("%s reaches the backend only once ready, with its arguments and its answer", async (_name, ask, call) => {
    const real = notingBackend();
    const make = vi.fn(() => real.backend);
    const ready = deferred<void>();
    const backend = deferredBackend(make, ready.promise);
    const answer = ask(backend);
    expect(await settled(answer)).toBe(false);
    expect(make).not.toHaveBeenCalled();
    ready.resolve();
    await expect(answer).resolves.toEqual(await ask(notingBackend().backend));
    expect(real.calls).toEqual([call]);
    await ask(backend);
    expect(make).toHaveBeenCalledTimes(1);
  });

  it("stores at once for a closing page, without waiting", () => {
    const real = notingBackend();
    const backend = deferredBackend(() => real.backend, new Promise(() => {}));
    backend.storeStateOnExit("h1", { n: 1 }, "v3");
    expect(real.calls).toEqual(["storeStateOnExit h1 v3"]);
  });

  it("subscribes once ready, and not at all when stopped before", async () => {
    const real = notingBackend();
    const ready = deferred<void>();
    const backend = deferredBackend(() => real.backend, ready.promise);
    const stopEarly = backend.subscribeHouseholdState("early", () => {}, () => {});
    const stopLater = backend.subscribeHouseholdState("later", () => {}, () => {});
    stopEarly();
    expect(real.calls).toEqual([]);
    ready.resolve();
    await settled(ready.promise);
    expect(real.calls).toEqual(["subscribeHouseholdState later"]);
    stopLater();
    stopLater();
    expect(real.stops).toEqual(["later"]);
  });
});

describe("deferredAuthSource", () => {
  it("asks for the user and follows its changes only once ready", async () => {
    const listeners: string[] = [];
    const unsubscribed: string[] = [];
    const real: AuthSource = {
      currentUser: async () => ({ id: "u1" }),
      onUserChange: (listener) => {
        listeners.push(String(listener.name || "listener"));
        return () => unsubscribed.push("listener");
      },
    };
    const make = vi.fn(() => real);
    const ready = deferred<void>();
    const source = deferredAuthSource(make, ready.promise);
    const user = source.currentUser();
    const stop = source.onUserChange(function listener() {});
    const stopped = source.onUserChange(function stoppedEarly() {});
    stopped();
    expect(await settled(user)).toBe(false);
    expect(make).not.toHaveBeenCalled();
    ready.resolve();
    await expect(user).resolves.toEqual({ id: "u1" });
    await settled(ready.promise);
    expect(listeners).toEqual(["listener"]);
    stop();
    expect(unsubscribed).toEqual(["listener"]);
    expect(make).toHaveBeenCalledTimes(1);
  });
});

describe("the page's sync at a start with a remembered household", () => {
  afterEach(() => {
    localStorage.clear();
    vi.restoreAllMocks();
  });

  it("shows the household at once and sends nothing before the frame is drawn", async () => {
    storageSyncMemory(localStorage).rememberAccount({
      user: { id: "11111111-1111-4111-8111-111111111111", email: "ann@example.com" },
      household: { id: "22222222-2222-4222-8222-222222222222", name: "The Hills", invite_code: "ABCD1234" },
    });
    const sent: string[] = [];
    vi.spyOn(globalThis, "fetch").mockImplementation(async (input) => {
      sent.push(String(input instanceof Request ? input.url : input));
      return new Response("[]", { status: 200, headers: { "content-type": "application/json" } });
    });
    const ready = deferred<void>();
    const sync = createPageSync(new StateHolder(defaultState()), ready.promise);
    sync.start();
    expect(sync.current.user?.id).toBe("11111111-1111-4111-8111-111111111111");
    expect(sync.current.household?.name).toBe("The Hills");
    for (let i = 0; i < 20; i++) await Promise.resolve();
    await new Promise((done) => setTimeout(done, 20));
    expect(sent).toEqual([]);
    ready.resolve();
    await vi.waitFor(() => expect(sent.length).toBeGreaterThan(0));
    sync.stop();
  });
});

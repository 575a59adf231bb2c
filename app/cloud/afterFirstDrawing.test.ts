import { describe, expect, it } from "vitest";
import { deferred } from "../testing/deferred";
import { authSourceWhen, syncBackendWhen } from "./afterFirstDrawing";
import type { PullResult, SyncBackend } from "./householdSync";
import type { AuthSource } from "./userWatcher";

const settle = () => new Promise((resolve) => setTimeout(resolve));

/** A backend that records what reached it, made by `make` (counted). */
function recorded() {
  const calls: string[] = [];
  const made = { count: 0 };
  const backend: SyncBackend = {
    lookupHousehold: async (userId) => (calls.push(`lookup ${userId}`), null),
    leaveHousehold: async (householdId) => void calls.push(`leave ${householdId}`),
    pullState: async (householdId, held): Promise<PullResult> => (calls.push(`pull ${householdId} ${held}`), { kind: "none" }),
    storeState: async (householdId) => (calls.push(`store ${householdId}`), { kind: "conflict" }),
    storeStateOnExit: (householdId) => void calls.push(`store on exit ${householdId}`),
    subscribeHouseholdState: (householdId) => {
      calls.push(`subscribe ${householdId}`);
      return () => calls.push(`unsubscribe ${householdId}`);
    },
  };
  const make = () => {
    made.count++;
    return backend;
  };
  return { calls, made, make };
}

describe("the backend after the first drawing", () => {
  it("is made, and asked, only once the page has drawn; then in the order asked, with its answers", async () => {
    const drawn = deferred<void>();
    const { calls, made, make } = recorded();
    const backend = syncBackendWhen(drawn.promise, make);
    const pulled = backend.pullState("h1", "v1");
    const looked = backend.lookupHousehold("u1");
    backend.subscribeHouseholdState("h1", () => {}, () => {});
    await settle();
    expect(made.count).toBe(0);
    expect(calls).toEqual([]);
    drawn.resolve();
    expect(await pulled).toEqual({ kind: "none" });
    expect(await looked).toBeNull();
    await settle();
    expect(calls).toEqual(["pull h1 v1", "lookup u1", "subscribe h1"]);
    expect(made.count).toBe(1);
    // Asked later, it goes out at once.
    await backend.storeState("h1", {}, null);
    expect(calls.at(-1)).toBe("store h1");
  });

  it("never subscribes what was unsubscribed before the drawing, and unsubscribes what was subscribed", async () => {
    const drawn = deferred<void>();
    const { calls, make } = recorded();
    const backend = syncBackendWhen(drawn.promise, make);
    backend.subscribeHouseholdState("h1", () => {}, () => {})();
    const stop = backend.subscribeHouseholdState("h2", () => {}, () => {});
    drawn.resolve();
    await settle();
    stop();
    expect(calls).toEqual(["subscribe h2", "unsubscribe h2"]);
  });

  it("sends the store of a page going away at once, drawn or not", () => {
    const { calls, make } = recorded();
    syncBackendWhen(new Promise<void>(() => {}), make).storeStateOnExit("h1", {}, null);
    expect(calls).toEqual(["store on exit h1"]);
  });

  it("asks the sign-in side for the user and follows its changes only once the page has drawn", async () => {
    const drawn = deferred<void>();
    const asked: string[] = [];
    let made = 0;
    const make = (): AuthSource => {
      made++;
      return {
        currentUser: async () => (asked.push("current user"), { id: "u1" }),
        onUserChange: () => (asked.push("follow"), () => asked.push("stop")),
      };
    };
    const source = authSourceWhen(drawn.promise, make);
    const user = source.currentUser();
    const stop = source.onUserChange(() => {});
    await settle();
    expect([made, asked]).toEqual([0, []]);
    drawn.resolve();
    expect(await user).toEqual({ id: "u1" });
    await settle();
    stop();
    expect([made, asked]).toEqual([1, ["current user", "follow", "stop"]]);
  });
});

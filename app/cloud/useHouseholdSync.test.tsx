import { cleanup, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultState } from "../state/defaults";
import { StateHolder } from "../state/holder";
import type { FamilyState } from "../state/types";
import type { HouseholdSync } from "./householdSync";
import { useHouseholdSync } from "./useHouseholdSync";

/** A stand-in sync that only notes which of its page events were called. */
function fakeSync() {
  const calls: string[] = [];
  const snapshot = { status: "signed-out", user: null, loading: false, household: null, health: "synced", problem: null };
  const sync = {
    current: snapshot,
    subscribe: () => () => {},
    onInitialSync: () => () => {},
    start: () => calls.push("start"),
    stop: () => calls.push("stop"),
    pageHidden: () => calls.push("pageHidden"),
    networkChanged: () => calls.push("networkChanged"),
    resume: () => calls.push("resume"),
    flush: async () => {
      calls.push("flush");
      return true;
    },
    setHousehold: () => {},
    leave: async () => {},
  };
  return { sync: sync as unknown as HouseholdSync<FamilyState>, calls };
}

function mount() {
  const fake = fakeSync();
  function Probe() {
    useHouseholdSync(new StateHolder(defaultState()), () => fake.sync);
    return null;
  }
  render(<Probe />);
  return fake.calls;
}

function setVisibility(state: "hidden" | "visible") {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
  document.dispatchEvent(new Event("visibilitychange"));
}

beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setVisibility("visible");
});

describe("useHouseholdSync's page events", () => {
  it("tells the sync when the network goes and comes back and when the page goes away", () => {
    const calls = mount();
    window.dispatchEvent(new Event("offline"));
    window.dispatchEvent(new Event("online"));
    window.dispatchEvent(new Event("pagehide"));
    expect(calls).toEqual(["start", "networkChanged", "networkChanged", "pageHidden"]);
  });

  it.each<[number, boolean]>([
    [29_000, false],
    [30_000, true],
  ])("pulls again when a window hidden for %i ms is shown: %s", (hiddenMs, pulls) => {
    const calls = mount();
    setVisibility("hidden");
    vi.setSystemTime(Date.now() + hiddenMs);
    setVisibility("visible");
    expect(calls.includes("resume")).toBe(pulls);
  });

  it("pulls again after the machine slept (a gap in its clock checks), not while it runs", () => {
    const calls = mount();
    vi.advanceTimersByTime(60_000);
    expect(calls).not.toContain("resume");
    // The clock jumps by ten minutes between two checks: the page was not running.
    vi.setSystemTime(Date.now() + 600_000);
    vi.advanceTimersByTime(15_000);
    expect(calls.filter((call) => call === "resume")).toHaveLength(1);
  });

  it("offers the desktop shell its finishing hook while mounted", async () => {
    const calls = mount();
    expect(await window.kinnestFinishSync?.()).toBe(true);
    expect(calls).toContain("flush");
    cleanup();
    expect(window.kinnestFinishSync).toBeUndefined();
    expect(calls.at(-1)).toBe("stop");
  });
});

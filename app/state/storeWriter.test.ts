import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { StoreWriter } from "./storeWriter";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function writer(results: boolean[] = []) {
  const saved: number[] = [];
  const failures: boolean[] = [];
  const w = new StoreWriter<number>({
    save: (doc) => {
      saved.push(doc);
      return results.shift() ?? true;
    },
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    onFailedChange: (failed) => failures.push(failed),
  });
  return { w, saved, failures };
}

describe("StoreWriter", () => {
  it("writes a burst of changes within a frame once, with the last document", async () => {
    const { w, saved } = writer();
    for (let n = 1; n <= 30; n++) w.schedule(n);
    expect(saved).toEqual([]);
    await vi.advanceTimersByTimeAsync(16);
    expect(saved).toEqual([30]);
    w.schedule(31);
    await vi.advanceTimersByTimeAsync(16);
    expect(saved).toEqual([30, 31]);
  });

  it("writes at once when flushed (the page going away), and only what waits", async () => {
    const { w, saved } = writer();
    w.flush();
    w.schedule(1);
    w.schedule(2);
    w.flush();
    expect(saved).toEqual([2]);
    await vi.advanceTimersByTimeAsync(100);
    expect(saved).toEqual([2]);
  });

  it("reports a failed write until a later one succeeds", async () => {
    const { w, failures } = writer([false, false, true]);
    w.schedule(1);
    w.flush();
    expect(w.failed).toBe(true);
    w.schedule(2);
    w.flush();
    w.schedule(3);
    w.flush();
    expect(w.failed).toBe(false);
    expect(failures).toEqual([true, false]);
  });
});

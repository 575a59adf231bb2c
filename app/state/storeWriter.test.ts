import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { saveLatestMs, saveQuietMs, StoreWriter } from "./storeWriter";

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
    now: () => Date.now(),
    onFailedChange: (failed) => failures.push(failed),
  });
  return { w, saved, failures };
}

describe("StoreWriter", () => {
  it("writes a burst of changes within a frame once, with the last document, never in the change's task", async () => {
    const { w, saved } = writer();
    for (let n = 1; n <= 30; n++) w.schedule(n);
    expect(saved).toEqual([]);
    await vi.advanceTimersByTimeAsync(16);
    expect(saved).toEqual([]);
    await vi.advanceTimersByTimeAsync(saveQuietMs - 16);
    expect(saved).toEqual([30]);
    w.schedule(31);
    expect(saved).toEqual([30]);
    await vi.advanceTimersByTimeAsync(saveQuietMs);
    expect(saved).toEqual([30, 31]);
  });

  it("waits for the changes to pause, and writes at least once a second while they keep coming", async () => {
    // A slider moved every 8 ms for 2.5 s, then let go.
    const { w, saved } = writer();
    const writtenAt: number[] = [];
    const start = Date.now();
    for (let n = 1; n <= 312; n++) {
      w.schedule(n);
      const before = saved.length;
      await vi.advanceTimersByTimeAsync(8);
      if (saved.length > before) writtenAt.push(Date.now() - start);
    }
    // Written at the latest a second after the first change not yet written, each time the latest one.
    expect(writtenAt).toEqual([saveLatestMs, 2 * saveLatestMs]);
    expect(saved).toEqual([125, 250]);
    await vi.advanceTimersByTimeAsync(saveQuietMs - 9);
    expect(saved).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(saved).toEqual([125, 250, 312]);
    await vi.advanceTimersByTimeAsync(5 * saveLatestMs);
    expect(saved).toHaveLength(3);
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

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AuthUser } from "./authUser";
import { realClock } from "./timers";
import { type AuthSource, UserWatcher } from "./userWatcher";

const alice: AuthUser = { id: "a", email: "alice@example.com" };
const bob: AuthUser = { id: "b", email: "bob@example.com" };

function fakeSource() {
  let answer!: { resolve(user: AuthUser | null): void; reject(error: unknown): void };
  let change: ((user: AuthUser | null) => void) | null = null;
  const source: AuthSource = {
    currentUser: () => new Promise((resolve, reject) => (answer = { resolve, reject })),
    onUserChange(listener) {
      change = listener;
      return () => (change = null);
    },
  };
  return {
    source,
    answer: (user: AuthUser | null) => answer.resolve(user),
    fail: () => answer.reject(new Error("no answer")),
    change: (user: AuthUser | null) => change?.(user),
    subscribed: () => change !== null,
  };
}

type Step = "answer-alice" | "answer-none" | "fail" | "change-alice" | "change-bob" | "change-none" | "6s";

async function run(steps: Step[]) {
  const fake = fakeSource();
  const watcher = new UserWatcher(fake.source, realClock);
  watcher.start();
  for (const step of steps) {
    if (step === "answer-alice") fake.answer(alice);
    if (step === "answer-none") fake.answer(null);
    if (step === "fail") fake.fail();
    if (step === "change-alice") fake.change(alice);
    if (step === "change-bob") fake.change(bob);
    if (step === "change-none") fake.change(null);
    await vi.advanceTimersByTimeAsync(step === "6s" ? 6000 : 0);
  }
  return { watcher, fake };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("UserWatcher", () => {
  it("starts loading without a user", () => {
    const watcher = new UserWatcher(fakeSource().source, realClock);
    watcher.start();
    expect(watcher.current).toEqual({ user: null, loading: true });
  });

  it("without a backend client stops loading at once with no user", () => {
    const watcher = new UserWatcher(null, realClock);
    watcher.start();
    expect(watcher.current).toEqual({ user: null, loading: false });
  });

  it.each<[string, Step[], AuthUser | null, boolean, boolean]>([
    ["the answer's user", ["answer-alice"], alice, false, true],
    ["no user when the answer holds none", ["answer-none"], null, false, true],
    ["loading still before 6 s", [], null, true, false],
    ["the time limit ends loading", ["6s"], null, false, false],
    ["an answer after the time limit changes nothing", ["6s", "answer-alice"], null, false, false],
    ["a change before the limit keeps its user when the limit passes", ["change-alice", "6s"], alice, false, true],
    ["a failure ends loading and keeps the user", ["change-alice", "fail"], alice, false, true],
    ["a failure alone knows nobody", ["fail"], null, false, false],
    ["a later change overrides an answer", ["answer-none", "change-alice"], alice, false, true],
    ["a later answer overrides a change", ["change-alice", "answer-none"], null, false, true],
    ["every change is followed", ["answer-alice", "change-bob", "change-none"], null, false, true],
    ["a change after a failure still reports the user", ["fail", "change-alice"], alice, false, true],
    ["only the first of answer and failure counts", ["answer-alice", "fail", "6s"], alice, false, true],
  ])("%s", async (_name, steps, user, loading, answered) => {
    const { watcher } = await run(steps);
    expect(watcher.current).toEqual(answered ? { user, loading, answered } : { user, loading });
  });

  it("stops following changes when it ends", async () => {
    const { watcher, fake } = await run(["answer-alice"]);
    watcher.stop();
    expect(fake.subscribed()).toBe(false);
    expect(watcher.current.user).toEqual(alice);
  });

  it("tells its listeners only about real changes", async () => {
    const fake = fakeSource();
    const watcher = new UserWatcher(fake.source, realClock);
    const seen: Array<string | null> = [];
    watcher.subscribe((s) => seen.push(s.user?.id ?? null));
    watcher.start();
    fake.change(alice);
    fake.change({ ...alice });
    fake.answer({ ...alice });
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual(["a", "a"]); // the user, then loading ending
  });
});

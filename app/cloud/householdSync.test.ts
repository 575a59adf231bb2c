import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AuthUser } from "./authUser";
import { deferred, type Deferred } from "../testing/deferred";
import type { Household } from "./household";
import {
  HouseholdSync,
  type PullResult,
  type StoreResult,
  type SyncBackend,
  type SyncDocument,
  type UserSource,
} from "./householdSync";
import { documentHash } from "./documentHash";
import { storageSyncMemory } from "./syncMemory";
import { realClock } from "./timers";
import type { UserSnapshot } from "./userWatcher";

interface Doc {
  n: number;
  note?: string;
}

interface Push {
  householdId: string;
  state: unknown;
  expected: string | null;
  at: number;
}

/** Versions as the database writes them, in order. */
const rev = (n: number) => `2026-12-21T00:00:${String(n).padStart(2, "0")}.000000+00:00`;

class FakeBackend implements SyncBackend {
  lookups: Array<{ userId: string; answer: Deferred<Household | null> }> = [];
  /** `held`: the version the pull was told this device holds the document of. */
  pulls: Array<{ householdId: string; held: string | undefined; answer: Deferred<PullResult> }> = [];
  pushes: Push[] = [];
  exitPushes: Push[] = [];
  leaves: Array<{ householdId: string; userId: string }> = [];
  receivers = new Map<string, (state: unknown, revision: string | null) => void>();
  connections = new Map<string, (up: boolean) => void>();
  /** What the next stores answer; "stored" gives the next version. */
  storeAnswer: "stored" | "conflict" | StoreResult = "stored";
  /** When set, stores wait for the test to answer them. */
  holdStores = false;
  heldStores: Array<Deferred<StoreResult>> = [];
  version = 1;
  leaveError: Error | null = null;

  lookupHousehold(userId: string) {
    const answer = deferred<Household | null>();
    this.lookups.push({ userId, answer });
    return answer.promise;
  }
  async leaveHousehold(householdId: string, userId: string) {
    this.leaves.push({ householdId, userId });
    if (this.leaveError) throw this.leaveError;
  }
  pullState(householdId: string, held?: string) {
    const answer = deferred<PullResult>();
    this.pulls.push({ householdId, held, answer });
    return answer.promise;
  }
  storeState(householdId: string, state: unknown, expected: string | null): Promise<StoreResult> {
    this.pushes.push({ householdId, state, expected, at: Date.now() });
    if (this.holdStores) {
      const answer = deferred<StoreResult>();
      this.heldStores.push(answer);
      return answer.promise;
    }
    return Promise.resolve(this.answerStore());
  }
  answerStore(): StoreResult {
    if (this.storeAnswer === "stored") return { kind: "stored", revision: rev(++this.version) };
    if (this.storeAnswer === "conflict") return { kind: "conflict" };
    return this.storeAnswer;
  }
  storeStateOnExit(householdId: string, state: unknown, expected: string | null) {
    this.exitPushes.push({ householdId, state, expected, at: Date.now() });
  }
  subscribeHouseholdState(
    householdId: string,
    receive: (state: unknown, revision: string | null) => void,
    connection: (up: boolean) => void,
  ) {
    this.receivers.set(householdId, receive);
    this.connections.set(householdId, connection);
    return () => {
      this.receivers.delete(householdId);
      this.connections.delete(householdId);
    };
  }
  /** Another device's document arriving on the household's channel, as the next version. */
  deliver(householdId: string, state: unknown, revision: string = rev(++this.version)) {
    this.receivers.get(householdId)?.(state, revision);
  }
}

class FakeUsers implements UserSource {
  current: UserSnapshot = { user: null, loading: true };
  private listener: ((snapshot: UserSnapshot) => void) | null = null;
  subscribe(listener: (snapshot: UserSnapshot) => void) {
    this.listener = listener;
    return () => (this.listener = null);
  }
  start() {}
  stop() {}
  emit(snapshot: UserSnapshot) {
    this.current = snapshot;
    this.listener?.(snapshot);
  }
}

class FakeDocument implements SyncDocument<Doc> {
  private listeners = new Set<(doc: Doc) => void>();
  constructor(public current: Doc) {}
  update(doc: Doc) {
    this.current = doc;
    for (const listener of this.listeners) listener(doc);
  }
  subscribe(listener: (doc: Doc) => void) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

/** A document whose local store writes it some time after it became current, as the page's holder does. */
class LaterStoredDocument extends FakeDocument {
  stored: Doc | null = null;
  storedStamp: string | null = null;
  private storedListeners = new Set<(doc: Doc) => void>();
  subscribeStored(listener: (doc: Doc) => void) {
    this.storedListeners.add(listener);
    return () => this.storedListeners.delete(listener);
  }
  /** The local store's write of the current document, as a text with that stamp. */
  store(stamp: string | null = null) {
    this.stored = this.current;
    this.storedStamp = stamp;
    for (const listener of this.storedListeners) listener(this.current);
  }
}

/** A document that counts every look at its members (a fingerprint or a merge reads them all). */
function watchedReads(doc: Record<string, unknown>) {
  const reads = { count: 0 };
  const state = new Proxy(doc, {
    ownKeys(target) {
      reads.count++;
      return Reflect.ownKeys(target);
    },
    get(target, key, receiver) {
      reads.count++;
      return Reflect.get(target, key, receiver);
    },
  });
  return { state, reads };
}

const alice: AuthUser = { id: "user-a", email: "alice@example.com" };
const bob: AuthUser = { id: "user-b", email: "bob@example.com" };
const home: Household = { id: "h1", name: "The Tavrennes", invite_code: "ABC234" };
const other: Household = { id: "h2", name: "Other", invite_code: "XYZ789" };

/** Fills missing or wrongly typed members, as the state normaliser does. */
function normalize(raw: unknown): Doc {
  const record = (typeof raw === "object" && raw !== null ? raw : {}) as Record<string, unknown>;
  return { ...record, n: typeof record.n === "number" ? record.n : 0 } as Doc;
}

async function settle() {
  await vi.advanceTimersByTimeAsync(0);
}

function setup(initial: Doc = { n: 0 }, online = { value: true }, document = new FakeDocument(initial)) {
  const backend = new FakeBackend();
  const users = new FakeUsers();
  const storage = new Map<string, string>();
  const memory = storageSyncMemory({
    getItem: (key: string) => storage.get(key) ?? null,
    setItem: (key: string, value: string) => void storage.set(key, value),
    removeItem: (key: string) => void storage.delete(key),
  } as Storage);
  const sync = new HouseholdSync<Doc>({
    users,
    document,
    backend,
    clock: realClock,
    memory,
    normalize,
    network: { online: () => online.value },
    warn: () => {},
  });
  sync.start();
  return { backend, users, document, memory, sync, storage, online };
}

const found = (state: unknown, revision = rev(1)): PullResult => ({ kind: "found", state, revision });

/** Signs alice in, lets the lookup find `household` and the pull answer `pull`. */
async function inHousehold(pull: PullResult, initial?: Doc, household: Household = home) {
  const t = setup(initial);
  t.users.emit({ user: alice, loading: false });
  t.backend.lookups[0].answer.resolve(household);
  await settle();
  t.backend.pulls[0].answer.resolve(pull);
  await settle();
  return t;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const states = (pushes: Push[]) => pushes.map((p) => p.state);

describe("household lookup and status", () => {
  it("goes from signed-out through ready and syncing to ready", async () => {
    const t = setup();
    const statuses: string[] = ["signed-out"];
    t.sync.subscribe((s) => {
      if (statuses.at(-1) !== s.status) statuses.push(s.status);
    });
    expect(t.sync.current).toMatchObject({ status: "signed-out", loading: true, household: null });
    t.users.emit({ user: alice, loading: false });
    expect(t.backend.lookups[0].userId).toBe("user-a");
    t.backend.lookups[0].answer.resolve(home);
    await settle();
    expect(t.sync.current.household).toEqual(home);
    expect(t.sync.current).toMatchObject({ status: "syncing", health: "syncing" });
    t.backend.pulls[0].answer.resolve(found({ n: 5 }));
    await settle();
    expect(statuses).toEqual(["signed-out", "ready", "syncing", "ready"]);
    expect(t.sync.current).toMatchObject({ status: "ready", health: "synced", problem: null });
  });

  it("reports no-household when the lookup finds none, and fails as none", async () => {
    const t = setup();
    t.users.emit({ user: alice, loading: false });
    t.backend.lookups[0].answer.reject(new Error("offline"));
    await settle();
    expect(t.sync.current).toMatchObject({ status: "no-household", household: null });
    expect(t.backend.pulls).toHaveLength(0);
  });

  it("drops a lookup answer for a user who is no longer signed in", async () => {
    const t = setup();
    t.users.emit({ user: alice, loading: false });
    t.users.emit({ user: bob, loading: false });
    t.backend.lookups[0].answer.resolve(home);
    t.backend.lookups[1].answer.resolve(null);
    await settle();
    expect(t.sync.current).toMatchObject({ user: bob, household: null, status: "no-household" });
  });

  it("looks again when the network comes back after a lookup found nothing", async () => {
    const t = setup();
    t.users.emit({ user: alice, loading: false });
    t.backend.lookups[0].answer.reject(new Error("offline"));
    await settle();
    t.sync.resume();
    expect(t.backend.lookups.map((l) => l.userId)).toEqual(["user-a", "user-a"]);
    t.backend.lookups[1].answer.resolve(home);
    await settle();
    expect(t.sync.current).toMatchObject({ household: home, status: "syncing" });
  });

  it("keeps the household the setup card set when a slow lookup answers later", async () => {
    const t = setup();
    t.users.emit({ user: alice, loading: false });
    t.sync.setHousehold(other);
    t.backend.lookups[0].answer.resolve(null);
    await settle();
    expect(t.sync.current.household).toEqual(other);
    expect(t.backend.pulls.map((p) => p.householdId)).toEqual(["h2"]);
  });

  it("treats a renewed session of the same user as no change", async () => {
    const t = await inHousehold(found({ n: 1 }));
    t.users.emit({ user: { ...alice }, loading: false });
    await settle();
    expect(t.backend.lookups).toHaveLength(1);
    expect(t.sync.current.household).toEqual(home);
  });

  it("signing out drops the household, its subscription and a pending push, keeping the status", async () => {
    const t = await inHousehold(found({ n: 1 }));
    t.document.update({ n: 2 });
    t.users.emit({ user: null, loading: false, answered: true });
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.backend.pushes).toHaveLength(0);
    expect(t.backend.receivers.size).toBe(0);
    expect(t.sync.current).toMatchObject({ household: null, user: null, status: "ready" });
    expect(t.memory.account()).toBeNull();
  });
});

describe("initial synchronisation", () => {
  it("takes the stored document over without pushing it back", async () => {
    const t = await inHousehold(found({ n: 7 }), { n: 1 });
    expect(t.document.current).toEqual({ n: 7 });
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.backend.pushes).toHaveLength(0);
    expect(t.sync.current.health).toBe("synced");
  });

  it("changes nothing and pushes nothing when the stored document equals the local one", async () => {
    const local = { n: 4, note: "same" };
    const t = setup(local);
    const seen: Doc[] = [];
    t.document.subscribe((doc) => seen.push(doc));
    t.users.emit({ user: alice, loading: false });
    t.backend.lookups[0].answer.resolve(home);
    await settle();
    t.backend.pulls[0].answer.resolve(found({ note: "same", n: 4 }));
    await vi.advanceTimersByTimeAsync(5000);
    expect(seen).toEqual([]);
    expect(t.document.current).toBe(local);
    expect(t.backend.pushes).toHaveLength(0);
  });

  it("seeds an empty household with the local document at once, as its first version", async () => {
    const t = await inHousehold({ kind: "none" }, { n: 3 });
    expect(t.backend.pushes).toEqual([{ householdId: "h1", state: { n: 3 }, expected: null, at: 1_000_000 }]);
    expect(t.sync.current).toMatchObject({ status: "ready", health: "synced" });
    // Its own echo comes back and changes nothing; nothing is pushed back.
    t.backend.deliver("h1", { n: 3 }, rev(2));
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.backend.pushes).toHaveLength(1);
  });

  it("stores over an empty row's version", async () => {
    const t = await inHousehold({ kind: "none", revision: rev(1) }, { n: 3 });
    expect(t.backend.pushes.map((p) => p.expected)).toEqual([rev(1)]);
  });

  it("with the pull failing says so, pushes nothing, and tries again with a growing pause", async () => {
    const t = await inHousehold({ kind: "failed", problem: "server-unreachable" }, { n: 1 });
    expect(t.sync.current).toMatchObject({ status: "error", health: "not-synced", problem: "server-unreachable" });
    t.document.update({ n: 2 });
    await vi.advanceTimersByTimeAsync(999);
    expect(t.backend.pulls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.backend.pulls).toHaveLength(2);
    t.backend.pulls[1].answer.resolve({ kind: "failed", problem: "server-unreachable" });
    await vi.advanceTimersByTimeAsync(1999);
    expect(t.backend.pulls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.backend.pulls).toHaveLength(3);
    expect(t.backend.pushes).toHaveLength(0);
  });

  it("takes a document received while the pull failed as the stored one", async () => {
    const t = setup({ n: 1 });
    t.users.emit({ user: alice, loading: false });
    t.backend.lookups[0].answer.resolve(home);
    await settle();
    t.backend.deliver("h1", { n: 9 }, rev(3));
    t.backend.pulls[0].answer.resolve({ kind: "failed", problem: "server-unreachable" });
    await settle();
    expect(t.document.current).toEqual({ n: 9 });
    expect(t.sync.current.status).toBe("ready");
  });

  it("drops a pull answer that arrives after the household was left", async () => {
    const t = setup({ n: 1 });
    t.users.emit({ user: alice, loading: false });
    t.backend.lookups[0].answer.resolve(home);
    await settle();
    await t.sync.leave();
    t.backend.pulls[0].answer.resolve(found({ n: 50 }));
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.document.current).toEqual({ n: 1 });
    expect(t.backend.pushes).toHaveLength(0);
  });

  it("runs again when a household becomes current anew", async () => {
    const t = await inHousehold(found({ n: 1 }));
    await t.sync.leave();
    t.sync.setHousehold(other);
    expect(t.backend.pulls.map((p) => p.householdId)).toEqual(["h1", "h2"]);
    expect(t.sync.current.status).toBe("syncing");
  });
});

describe("pushing", () => {
  it("makes one push 600 ms after the third of three changes 200 ms apart, over the version it was made from", async () => {
    const t = await inHousehold(found({ n: 0 }));
    const start = Date.now();
    for (const n of [1, 2, 3]) {
      t.document.update({ n });
      await vi.advanceTimersByTimeAsync(200);
    }
    expect(t.backend.pushes).toHaveLength(0);
    expect(t.sync.current.health).toBe("syncing");
    await vi.advanceTimersByTimeAsync(400);
    expect(t.backend.pushes).toEqual([{ householdId: "h1", state: { n: 3 }, expected: rev(1), at: start + 1000 }]);
    expect(t.sync.current.health).toBe("synced");
    t.document.update({ n: 4 });
    await vi.advanceTimersByTimeAsync(600);
    expect(t.backend.pushes.map((p) => p.expected)).toEqual([rev(1), rev(2)]);
  });

  it("sends one push at a time: a change made while one is on its way follows once it answers", async () => {
    const t = await inHousehold(found({ n: 0 }));
    t.backend.holdStores = true;
    t.document.update({ n: 1 });
    await vi.advanceTimersByTimeAsync(600);
    t.document.update({ n: 2 });
    await vi.advanceTimersByTimeAsync(2000);
    expect(states(t.backend.pushes)).toEqual([{ n: 1 }]);
    t.backend.heldStores[0].resolve({ kind: "stored", revision: rev(2) });
    await settle();
    expect(t.backend.pushes.map((p) => [p.state, p.expected])).toEqual([
      [{ n: 1 }, rev(1)],
      [{ n: 2 }, rev(2)],
    ]);
  });

  it("on a conflict pulls, merges and pushes the merge over the newer version", async () => {
    const t = await inHousehold(found({ n: 0, note: "a" }));
    t.backend.storeAnswer = "conflict";
    t.document.update({ n: 1, note: "a" });
    await vi.advanceTimersByTimeAsync(600);
    expect(t.backend.pulls).toHaveLength(2);
    t.backend.storeAnswer = "stored";
    t.backend.pulls[1].answer.resolve(found({ n: 0, note: "b" }, rev(5)));
    await settle();
    expect(t.document.current).toEqual({ n: 1, note: "b" });
    expect(t.backend.pushes.at(-1)).toMatchObject({ state: { n: 1, note: "b" }, expected: rev(5) });
    expect(t.sync.current.health).toBe("synced");
  });

  it.each<[string, StoreResult, string]>([
    ["server down", { kind: "failed", problem: "server-unreachable" }, "server-unreachable"],
    ["refused as too large", { kind: "failed", problem: "too-large" }, "too-large"],
  ])("a push that failed (%s) says so until one goes through", async (_name, failure, problem) => {
    const t = await inHousehold(found({ n: 0 }));
    t.backend.storeAnswer = failure;
    t.document.update({ n: 1 });
    await vi.advanceTimersByTimeAsync(600);
    expect(t.sync.current).toMatchObject({ health: "not-synced", problem });
    t.backend.storeAnswer = "stored";
    t.document.update({ n: 2 });
    await vi.advanceTimersByTimeAsync(600);
    expect(t.sync.current).toMatchObject({ health: "synced", problem: null });
    expect(states(t.backend.pushes).at(-1)).toEqual({ n: 2 });
  });

  it("tries a failed push again after 1, 2 and 4 s, and at once when the network comes back", async () => {
    const t = await inHousehold(found({ n: 0 }));
    t.backend.storeAnswer = { kind: "failed", problem: "server-unreachable" };
    t.document.update({ n: 1 });
    await vi.advanceTimersByTimeAsync(600);
    const times = () => t.backend.pushes.map((p) => p.at - 1_000_600);
    await vi.advanceTimersByTimeAsync(7000);
    expect(times()).toEqual([0, 1000, 3000, 7000]);
    t.backend.storeAnswer = "stored";
    t.online.value = false;
    t.sync.networkChanged();
    expect(t.sync.current).toMatchObject({ health: "offline", problem: "no-network" });
    t.online.value = true;
    t.sync.networkChanged();
    await settle();
    // Back online: a pull first (news may have come meanwhile), then the push.
    t.backend.pulls.at(-1)!.answer.resolve(found({ n: 0 }));
    await settle();
    expect(states(t.backend.pushes).at(-1)).toEqual({ n: 1 });
    expect(t.sync.current.health).toBe("synced");
  });

  it("sends a change the backend lacks when the page goes away, over the agreed version", async () => {
    const t = await inHousehold(found({ n: 0 }));
    t.sync.pageHidden();
    expect(t.backend.exitPushes).toHaveLength(0);
    t.document.update({ n: 5 });
    await vi.advanceTimersByTimeAsync(100);
    t.sync.pageHidden();
    expect(t.backend.exitPushes.map((p) => [p.state, p.expected])).toEqual([[{ n: 5 }, rev(1)]]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.backend.pushes).toHaveLength(0);
  });

  it("flush sends a pending change at once and resolves when the backend holds it", async () => {
    const t = await inHousehold(found({ n: 0 }));
    t.backend.holdStores = true;
    t.document.update({ n: 5 });
    let done: boolean | null = null;
    void t.sync.flush().then((held) => (done = held));
    await settle();
    expect(states(t.backend.pushes)).toEqual([{ n: 5 }]);
    expect(done).toBeNull();
    t.backend.heldStores[0].resolve({ kind: "stored", revision: rev(2) });
    await settle();
    expect(done).toBe(true);
    expect(await t.sync.flush()).toBe(true);
  });
});

describe("receiving", () => {
  it("takes a received document in without pushing it back", async () => {
    const t = await inHousehold(found({ n: 0 }));
    t.backend.deliver("h1", { n: 8 });
    expect(t.document.current).toEqual({ n: 8 });
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.backend.pushes).toHaveLength(0);
  });

  it.each(["received", "pulled after the channel came back"])(
    "takes a %s document in, keeping the local records it leaves unchanged, without pushing it back",
    async (how) => {
      const agreed = { n: 0, members: [{ id: "m1", name: "Ada" }, { id: "m2", name: "Bo" }], notes: { pinned: ["a"] } };
      const t = await inHousehold(found(agreed));
      const before = t.document.current as Doc & typeof agreed;
      const next = { ...agreed, n: 1, members: [...agreed.members, { id: "m3", name: "Cy" }] };
      // Parsed anew, as the channel's and the data API's answers are.
      const arrived = JSON.parse(JSON.stringify(next)) as typeof next;
      if (how === "received") {
        t.backend.deliver("h1", arrived, rev(2));
      } else {
        const connection = t.backend.connections.get("h1")!;
        connection(true);
        t.backend.pulls.at(-1)!.answer.resolve(found(arrived, rev(2)));
        await settle();
      }
      const now = t.document.current as Doc & typeof agreed;
      expect(now).toEqual(next);
      expect(now.notes).toBe(before.notes);
      expect(now.members[0]).toBe(before.members[0]);
      expect(now.members[1]).toBe(before.members[1]);
      await vi.advanceTimersByTimeAsync(5000);
      expect(t.backend.pushes).toHaveLength(0);
    },
  );

  it("merges a received document with a change waiting for its pause, then pushes the merge", async () => {
    const t = await inHousehold(found({ n: 0, note: "a" }));
    t.document.update({ n: 1, note: "a" });
    await vi.advanceTimersByTimeAsync(300);
    t.backend.deliver("h1", { n: 0, note: "b" }, rev(4));
    expect(t.document.current).toEqual({ n: 1, note: "b" });
    await vi.advanceTimersByTimeAsync(600);
    expect(t.backend.pushes.map((p) => [p.state, p.expected])).toEqual([[{ n: 1, note: "b" }, rev(4)]]);
  });

  it("recognises its own push coming back by its content, whenever it comes", async () => {
    const t = await inHousehold(found({ n: 0 }));
    t.document.update({ n: 1 });
    await vi.advanceTimersByTimeAsync(600);
    t.document.update({ n: 2 });
    await vi.advanceTimersByTimeAsync(1500);
    t.backend.deliver("h1", { n: 1 }, rev(2));
    expect(t.document.current).toEqual({ n: 2 });
  });

  it.each([
    ["after the push answered", false],
    ["before the push answered", true],
  ])("knows its own push coming back %s by its version, without reading it", async (_, early) => {
    const t = await inHousehold(found({ n: 0 }));
    t.backend.holdStores = true;
    t.document.update({ n: 1, note: "mine" });
    await vi.advanceTimersByTimeAsync(600);
    const echo = watchedReads({ n: 1, note: "mine" });
    if (early) t.backend.deliver("h1", echo.state, rev(2));
    t.backend.heldStores[0].resolve({ kind: "stored", revision: rev(2) });
    await settle();
    if (!early) t.backend.deliver("h1", echo.state, rev(2));
    await vi.advanceTimersByTimeAsync(5000);
    expect(echo.reads.count).toBe(0);
    expect(t.document.current).toEqual({ n: 1, note: "mine" });
    expect(t.backend.pushes).toHaveLength(1);
    expect(t.sync.current.health).toBe("synced");
  });

  it.each([100, 1_500, 5_000, 20_000])(
    "takes no echo of its own pushes for news when each comes %i ms after its push, over a series of saves",
    async (delay) => {
      const t = await inHousehold(found({ n: 0 }));
      const echoes: Array<{ reads: { count: number } }> = [];
      for (const n of [1, 2, 3]) {
        t.document.update({ n, note: `save ${n}` });
        await vi.advanceTimersByTimeAsync(600);
        const push = t.backend.pushes.at(-1)!;
        expect(push.state).toEqual({ n, note: `save ${n}` });
        // Its echo: the document as it was stored, parsed anew, with the version the store answered.
        const echo = watchedReads({ ...(push.state as Doc) });
        echoes.push(echo);
        const revision = rev(t.backend.version);
        setTimeout(() => t.backend.deliver("h1", echo.state, revision), delay);
        await vi.advanceTimersByTimeAsync(200);
      }
      await vi.advanceTimersByTimeAsync(delay + 5_000);
      expect(t.backend.pushes).toHaveLength(3);
      expect(t.document.current).toEqual({ n: 3, note: "save 3" });
      expect(echoes.map((echo) => echo.reads.count)).toEqual([0, 0, 0]);
      expect(t.sync.current.health).toBe("synced");
    },
  );

  it("holds a document that arrives while a push is on its way until the push answers", async () => {
    const t = await inHousehold(found({ n: 0, note: "a" }));
    t.backend.holdStores = true;
    t.document.update({ n: 1, note: "a" });
    await vi.advanceTimersByTimeAsync(600);
    t.document.update({ n: 2, note: "a" });
    // Another device wrote over this device's push: it carries n: 1 and its own note.
    t.backend.deliver("h1", { n: 1, note: "b" }, rev(3));
    expect(t.document.current).toEqual({ n: 2, note: "a" });
    t.backend.heldStores[0].resolve({ kind: "stored", revision: rev(2) });
    await settle();
    // Merged over this device's push, its later n: 2 stays.
    expect(t.document.current).toEqual({ n: 2, note: "b" });
  });

  it("ignores a document older than the one agreed on", async () => {
    const t = await inHousehold(found({ n: 3 }, rev(9)));
    t.backend.deliver("h1", { n: 1 }, rev(4));
    expect(t.document.current).toEqual({ n: 3 });
  });

  it("keeps its own document where a received one has the wrong type, and repairs the stored one", async () => {
    const t = await inHousehold(found({ n: 0, list: [1, 2] }));
    t.backend.deliver("h1", [{ n: 5 }]);
    expect(t.document.current).toEqual({ n: 0, list: [1, 2] });
    await settle();
    expect(states(t.backend.pushes).at(-1)).toEqual({ n: 0, list: [1, 2] });
  });

  it("reads the stored document again once the channel first comes up after the first pull", async () => {
    // Another device stored a change after the first pull read the row and before the channel was
    // listening: nothing will deliver it, so the device reads the row again.
    const t = await inHousehold(found({ n: 0, note: "a" }));
    const connection = t.backend.connections.get("h1")!;
    connection(true);
    expect(t.backend.pulls).toHaveLength(2);
    t.backend.pulls[1].answer.resolve(found({ n: 0, note: "stored in between" }, rev(5)));
    await settle();
    expect(t.document.current).toEqual({ n: 0, note: "stored in between" });
    expect(t.backend.pushes).toHaveLength(0);
    // Up again without having been down: no further read.
    connection(true);
    expect(t.backend.pulls).toHaveLength(2);
  });

  it("waits for the first pull before reading again when the channel comes up during it", async () => {
    const t = setup();
    t.users.emit({ user: alice, loading: false });
    t.backend.lookups[0].answer.resolve(home);
    await settle();
    t.backend.connections.get("h1")!(true);
    expect(t.backend.pulls).toHaveLength(1);
    t.backend.pulls[0].answer.resolve(found({ n: 2 }, rev(3)));
    await settle();
    expect(t.backend.pulls).toHaveLength(2);
    t.backend.pulls[1].answer.resolve(found({ n: 7 }, rev(4)));
    await settle();
    expect(t.document.current).toEqual({ n: 7 });
  });

  it("pulls and merges after the channel reconnects", async () => {
    const t = await inHousehold(found({ n: 0, note: "a" }));
    const connection = t.backend.connections.get("h1")!;
    connection(true);
    expect(t.backend.pulls).toHaveLength(2);
    t.backend.pulls[1].answer.resolve(found({ n: 0, note: "a" }, rev(5)));
    await settle();
    connection(false);
    expect(t.sync.current).toMatchObject({ health: "not-synced", problem: "server-unreachable" });
    t.document.update({ n: 1, note: "a" });
    connection(true);
    expect(t.backend.pulls).toHaveLength(3);
    t.backend.pulls[2].answer.resolve(found({ n: 0, note: "sent while down" }, rev(6)));
    await settle();
    await vi.advanceTimersByTimeAsync(600);
    expect(t.document.current).toEqual({ n: 1, note: "sent while down" });
    expect(t.backend.pushes.at(-1)).toMatchObject({ state: { n: 1, note: "sent while down" }, expected: rev(6) });
  });
});

describe("leaving", () => {
  it("cancels a pending push and leaves the local document as it is", async () => {
    const t = await inHousehold(found({ n: 0 }));
    t.document.update({ n: 4 });
    await t.sync.leave();
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.backend.pushes).toHaveLength(0);
    expect(t.backend.leaves).toEqual([{ householdId: "h1", userId: "user-a" }]);
    expect(t.document.current).toEqual({ n: 4 });
    expect(t.sync.current).toMatchObject({ household: null, status: "ready" });
    expect(t.backend.receivers.size).toBe(0);
    expect(t.memory.account()).toBeNull();
  });

  it("passes a failure on and keeps the household current", async () => {
    const t = await inHousehold(found({ n: 0 }));
    t.backend.leaveError = new Error("Could not leave household: denied");
    await expect(t.sync.leave()).rejects.toThrow("Could not leave household: denied");
    expect(t.sync.current.household).toEqual(home);
  });

  it("after leaving, a new household is seeded with the unchanged local document", async () => {
    const t = await inHousehold(found({ n: 6 }));
    await t.sync.leave();
    t.sync.setHousehold(other);
    t.backend.pulls[1].answer.resolve({ kind: "none" });
    await settle();
    expect(t.backend.pushes.at(-1)).toMatchObject({ householdId: "h2", state: { n: 6 }, expected: null });
  });
});

describe("starting again", () => {
  /**
   * A first run that pulls {n: 1} and then changes the document to `edited` while the backend is
   * down; then a restart whose local store holds `loaded`, while the household holds `stored`.
   */
  async function restart(
    edited: Doc,
    loaded: Doc,
    stored: PullResult,
    editWhilePulling?: Doc,
    firstStored: Doc = { n: 1 },
    loseBase = false,
  ) {
    const first = await inHousehold(found(firstStored));
    first.backend.storeAnswer = { kind: "failed", problem: "server-unreachable" };
    first.document.update(edited);
    await vi.advanceTimersByTimeAsync(600);
    first.sync.stop();
    const t = setup(loaded);
    for (const [key, value] of first.storage) t.storage.set(key, value);
    t.sync.stop();
    if (loseBase) t.storage.delete("kinnest.sync.base.v1");
    const again = setupWith(t.storage, loaded);
    again.users.emit({ user: alice, loading: false });
    await settle();
    if (editWhilePulling) again.document.update(editWhilePulling);
    again.backend.pulls[0].answer.resolve(stored);
    await settle();
    return again;
  }

  /** A sync started over the given storage (the device's memory from an earlier run). */
  function setupWith(storage: Map<string, string>, initial: Doc, document = new FakeDocument(initial)) {
    const t = setup(initial, { value: true }, document);
    t.sync.stop();
    const memory = storageSyncMemory({
      getItem: (key: string) => storage.get(key) ?? null,
      setItem: (key: string, value: string) => void storage.set(key, value),
      removeItem: (key: string) => void storage.delete(key),
    } as Storage);
    const sync = new HouseholdSync<Doc>({
      users: t.users,
      document: t.document,
      backend: t.backend,
      clock: realClock,
      memory,
      normalize,
      warn: () => {},
    });
    sync.start();
    return { ...t, sync, memory, storage };
  }

  const offlineEdit: Doc = { n: 2, note: "offline edit" };

  /** A sync over `document` that signed in, found its household and agreed on { n: 1 } with it. */
  async function agreedOnFirst(document: LaterStoredDocument) {
    const t = setup({ n: 1 }, { value: true }, document);
    t.users.emit({ user: alice, loading: false });
    t.backend.lookups[0].answer.resolve(home);
    await settle();
    t.backend.pulls[0].answer.resolve(found({ n: 1 }));
    await settle();
    return t;
  }

  it("writes down its document's fingerprint with the local store's write, so a start after a lost write keeps its edits", async () => {
    // Offline: an edit the local store took, then one it had not taken yet when the page died.
    const document = new LaterStoredDocument({ n: 1 });
    const first = await agreedOnFirst(document);
    first.backend.storeAnswer = { kind: "failed", problem: "server-unreachable" };
    document.update(offlineEdit);
    const before = first.memory.lastLocal("h1");
    await vi.advanceTimersByTimeAsync(600);
    expect(first.memory.lastLocal("h1")).toBe(before);
    document.store();
    expect(first.memory.lastLocal("h1")).not.toBe(before);
    document.update({ n: 3, note: "never stored" });
    await vi.advanceTimersByTimeAsync(600);
    first.sync.stop();
    // The next start loads what the store took: still this device's own, its edit is pushed.
    const again = setupWith(first.storage, document.stored!);
    again.users.emit({ user: alice, loading: false });
    await settle();
    again.backend.pulls[0].answer.resolve(found({ n: 1 }));
    await settle();
    expect(again.document.current).toEqual(offlineEdit);
    expect(again.backend.pushes.map((p) => [p.state, p.expected])).toEqual([[offlineEdit, rev(1)]]);
  });

  describe("a start from the local store's text its fingerprint was written down with", () => {
    /** An earlier run that agreed on { n: 1 } and whose local store wrote it as the text stamped "s1". */
    async function earlierRun() {
      const document = new LaterStoredDocument({ n: 1 });
      const first = await agreedOnFirst(document);
      document.store("s1");
      expect([first.memory.lastLocal("h1"), first.memory.lastLocalStamp("h1")]).toEqual([documentHash({ n: 1 }), "s1"]);
      first.sync.stop();
      return first.storage;
    }

    it.each<[string, string | null, boolean]>([
      ["with the same stamp: taken as its own without reading it", "s1", false],
      ["with another stamp: read through to see it", "s2", true],
      ["without a stamp: read through to see it", null, true],
    ])("%s", async (_name, stamp, read) => {
      const storage = await earlierRun();
      const { state: watched, reads } = watchedReads({ n: 1 });
      const state = watched as unknown as Doc;
      const loaded = new LaterStoredDocument(state);
      loaded.store(stamp);
      // The stamp is a walk over the stored text: asked once the first pull answers, not at start.
      let asked = 0;
      Object.defineProperty(loaded, "storedStamp", { get: () => (asked++, stamp) });
      const t = setupWith(storage, state, loaded);
      expect(t.backend.pulls.map((p) => p.held)).toEqual([rev(1)]);
      expect(asked).toBe(0);
      const updates = vi.spyOn(t.document, "update");
      reads.count = 0;
      t.backend.pulls[0].answer.resolve({ kind: "unchanged", revision: rev(1) });
      await settle();
      expect(reads.count > 0).toBe(read);
      await vi.advanceTimersByTimeAsync(5000);
      // The same outcome either way: the agreed document, nothing fetched, drawn or pushed.
      expect(t.backend.pulls).toHaveLength(1);
      expect(updates).not.toHaveBeenCalled();
      expect(t.backend.pushes).toHaveLength(0);
      expect(t.sync.current).toMatchObject({ status: "ready", health: "synced" });
      // A change after it is pushed once, over that version.
      t.document.update({ n: 2 });
      await vi.advanceTimersByTimeAsync(600);
      expect(t.backend.pushes.map((p) => [p.state, p.expected])).toEqual([[{ n: 2 }, rev(1)]]);
    });

    it("writes the stamp down when a walk found the document its own, so that the next start need not walk", async () => {
      const storage = await earlierRun();
      // A memory from before stamps: the fingerprint alone.
      const entry = JSON.parse(storage.get("kinnest.sync.v1")!);
      storage.set("kinnest.sync.v1", JSON.stringify({ ...entry, localStamp: undefined }));
      const startOnce = async () => {
        const { state: watched, reads } = watchedReads({ n: 1 });
        const loaded = new LaterStoredDocument(watched as unknown as Doc);
        loaded.store("s9");
        const t = setupWith(storage, loaded.current, loaded);
        reads.count = 0;
        t.backend.pulls[0].answer.resolve({ kind: "unchanged", revision: rev(1) });
        await settle();
        const walked = reads.count > 0;
        await vi.advanceTimersByTimeAsync(5000);
        t.sync.stop();
        return { walked, t };
      };
      const first = await startOnce();
      expect(first.walked).toBe(true);
      expect(first.t.memory.lastLocalStamp("h1")).toBe("s9");
      expect(first.t.memory.lastLocal("h1")).toBe(documentHash({ n: 1 }));
      const second = await startOnce();
      expect(second.walked).toBe(false);
      expect(second.t.backend.pushes).toHaveLength(0);
    });
  });

  it("shows the remembered household at once, before the auth side or the network answer", async () => {
    const first = await inHousehold(found({ n: 1 }));
    first.sync.stop();
    const t = setupWith(first.storage, { n: 1 });
    expect(t.sync.current).toMatchObject({ user: alice, loading: false, household: home });
    // The watcher still reads the session, or could not ask: the household stays.
    t.users.emit({ user: null, loading: true });
    t.users.emit({ user: null, loading: false });
    expect(t.sync.current.household).toEqual(home);
    // An answer that nobody is signed in ends it.
    t.users.emit({ user: null, loading: false, answered: true });
    expect(t.sync.current).toMatchObject({ user: null, household: null });
    expect(t.memory.account()).toBeNull();
  });

  it("fingerprints the loaded document only once the first pull answers, not at start", async () => {
    const first = await inHousehold(found({ n: 1 }));
    first.sync.stop();
    let reads = 0;
    const loaded = {} as Doc;
    Object.defineProperty(loaded, "n", { enumerable: true, get: () => (reads++, 1) });
    const t = setupWith(first.storage, loaded);
    expect(t.sync.current).toMatchObject({ household: home, status: "syncing" });
    expect(reads).toBe(0);
    t.backend.pulls[0].answer.resolve(found({ n: 1 }));
    await settle();
    expect(reads).toBeGreaterThan(0);
    // Still the device's own document: nothing to push, nothing taken in.
    expect(t.backend.pushes).toHaveLength(0);
    expect(t.document.current).toBe(loaded);
  });

  it("keeps a remembered household when the lookup finds none (offline)", async () => {
    const first = await inHousehold(found({ n: 1 }));
    first.sync.stop();
    const t = setupWith(first.storage, { n: 1 });
    t.backend.lookups[0].answer.resolve(null);
    await settle();
    expect(t.sync.current.household).toEqual(home);
  });

  it("pushes changes the backend lacks when the stored document is still the agreed one", async () => {
    const t = await restart(offlineEdit, offlineEdit, found({ n: 1 }));
    expect(t.document.current).toEqual(offlineEdit);
    expect(t.backend.pushes.map((p) => [p.state, p.expected])).toEqual([[offlineEdit, rev(1)]]);
  });

  it("merges changes the backend lacks with what another device wrote meanwhile", async () => {
    const edited = { n: 1, note: "offline edit" };
    const t = await restart(edited, edited, found({ n: 5 }, rev(7)));
    expect(t.document.current).toEqual({ n: 5, note: "offline edit" });
    expect(t.backend.pushes.at(-1)).toMatchObject({ state: { n: 5, note: "offline edit" }, expected: rev(7) });
  });

  it("merges over the agreed document it wrote down: what the other device removed meanwhile stays removed", async () => {
    type Gone = Doc & { gone?: string };
    const first: Gone = { n: 1, gone: "removed elsewhere" };
    const edited: Gone = { n: 1, gone: "removed elsewhere", note: "offline edit" };
    const t = await restart(edited, edited, found({ n: 1 }, rev(7)), undefined, first);
    expect(t.document.current).toEqual({ n: 1, note: "offline edit" });
    expect(t.backend.pushes.at(-1)).toMatchObject({ state: { n: 1, note: "offline edit" }, expected: rev(7) });
  });

  it("without the agreed document written down keeps what either side holds alone", async () => {
    type Gone = Doc & { gone?: string };
    const first: Gone = { n: 1, gone: "removed elsewhere" };
    const edited: Gone = { n: 1, gone: "removed elsewhere", note: "offline edit" };
    const t = await restart(edited, edited, found({ n: 1 }, rev(7)), undefined, first, true);
    expect(t.document.current).toEqual(edited);
  });

  it("keeps changes made while the pull is on its way", async () => {
    const t = await restart(offlineEdit, offlineEdit, found({ n: 1 }), { n: 3, note: "offline edit" });
    expect(t.document.current).toEqual({ n: 3, note: "offline edit" });
    expect(states(t.backend.pushes)).toEqual([{ n: 3, note: "offline edit" }]);
  });

  it.each<[string, Doc | undefined]>([
    ["as loaded", undefined],
    ["edited while the pull is on its way", { n: 0, note: "edit on the defaults" }],
  ])("lets the stored document win over a local document this device never held, %s", async (_name, edit) => {
    // The local store failed to load and gave the defaults: they must not replace the family's data.
    const t = await restart(offlineEdit, { n: 0 }, found({ n: 1 }), edit);
    expect(t.document.current).toEqual({ n: 1 });
    expect(t.backend.pushes).toHaveLength(0);
  });

  it("pushes nothing at start for a document that did not change", async () => {
    const first = await inHousehold(found({ n: 1 }));
    first.sync.stop();
    const t = setupWith(first.storage, { n: 1 });
    t.backend.pulls[0].answer.resolve(found({ n: 1 }));
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.backend.pushes).toHaveLength(0);
    expect(t.sync.current.health).toBe("synced");
  });

  describe("the stored version asked first, the document only where it differs", () => {
    const unchanged = (revision = rev(1)): PullResult => ({ kind: "unchanged", revision });

    it("takes an unchanged version as the agreed document this device holds: nothing drawn, stored or pushed", async () => {
      const first = await inHousehold(found({ n: 1 }));
      first.sync.stop();
      const loaded = { n: 1 };
      const t = setupWith(first.storage, loaded);
      expect(t.backend.pulls.map((p) => p.held)).toEqual([rev(1)]);
      const updates = vi.spyOn(t.document, "update");
      t.backend.pulls[0].answer.resolve(unchanged());
      await vi.advanceTimersByTimeAsync(5000);
      expect(t.backend.pulls).toHaveLength(1);
      expect(updates).not.toHaveBeenCalled();
      expect(t.document.current).toBe(loaded);
      expect(t.backend.pushes).toHaveLength(0);
      expect(t.sync.current).toMatchObject({ status: "ready", health: "synced" });
      expect(t.memory.agreed("h1").revision).toBe(rev(1));
      // A change after it is pushed once, over that version.
      t.document.update({ n: 2 });
      await vi.advanceTimersByTimeAsync(600);
      expect(t.backend.pushes.map((p) => [p.state, p.expected])).toEqual([[{ n: 2 }, rev(1)]]);
    });

    it("pushes a change made while the version was asked, once, over that version", async () => {
      const first = await inHousehold(found({ n: 1 }));
      first.sync.stop();
      const t = setupWith(first.storage, { n: 1 });
      t.document.update({ n: 1, note: "while asking" });
      t.backend.pulls[0].answer.resolve(unchanged());
      await vi.advanceTimersByTimeAsync(5000);
      expect(t.backend.pushes.map((p) => [p.state, p.expected])).toEqual([[{ n: 1, note: "while asking" }, rev(1)]]);
    });

    it("fetches the document when the one loaded at start is not the agreed one after all", async () => {
      // The local store failed to load and gave the defaults, while the memory says it is in step.
      const first = await inHousehold(found({ n: 1 }));
      first.sync.stop();
      const t = setupWith(first.storage, { n: 0 });
      t.backend.pulls[0].answer.resolve(unchanged());
      await settle();
      expect(t.backend.pulls.map((p) => p.held)).toEqual([rev(1), undefined]);
      t.backend.pulls[1].answer.resolve(found({ n: 1 }));
      await vi.advanceTimersByTimeAsync(5000);
      expect(t.document.current).toEqual({ n: 1 });
      expect(t.backend.pushes).toHaveLength(0);
    });

    it.each<[string, () => Promise<Map<string, string>>]>([
      [
        "the device's own document holds changes the backend lacks",
        async () => {
          const first = await inHousehold(found({ n: 1 }));
          first.backend.storeAnswer = { kind: "failed", problem: "server-unreachable" };
          first.document.update(offlineEdit);
          await vi.advanceTimersByTimeAsync(600);
          first.sync.stop();
          return first.storage;
        },
      ],
      ["nothing was agreed yet", async () => new Map<string, string>()],
    ])("asks for the whole document at start when %s", async (_name, earlier) => {
      const storage = await earlier();
      const t = setupWith(storage, offlineEdit);
      t.users.emit({ user: alice, loading: false });
      if (t.backend.lookups.length > 0) t.backend.lookups[0].answer.resolve(home);
      await settle();
      expect(t.backend.pulls.map((p) => p.held)).toEqual([undefined]);
    });

    it("after the first pull asks with the agreed version, and an unchanged one changes nothing", async () => {
      const t = await inHousehold(found({ n: 0, note: "a" }, rev(3)));
      const connection = t.backend.connections.get("h1")!;
      connection(true);
      expect(t.backend.pulls.map((p) => p.held)).toEqual([undefined, rev(3)]);
      const updates = vi.spyOn(t.document, "update");
      t.backend.pulls[1].answer.resolve(unchanged(rev(3)));
      await vi.advanceTimersByTimeAsync(5000);
      expect(updates).not.toHaveBeenCalled();
      expect(t.backend.pushes).toHaveLength(0);
      expect(t.sync.current.health).toBe("synced");
    });
  });

  it("forgets the agreed document when the household is left", async () => {
    const t = await inHousehold(found({ n: 1 }));
    expect(t.memory.agreed("h1").revision).toBe(rev(1));
    await t.sync.leave();
    expect(t.memory.agreed("h1")).toEqual({ revision: null, hash: null });
  });
});

describe("work after the initial synchronisation", () => {
  /** Signs alice in with a listener that notes each completed initial sync and the document it saw. */
  async function watched(pull: PullResult, initial: Doc) {
    const t = setup(initial);
    const seen: Doc[] = [];
    t.sync.onInitialSync(() => {
      seen.push(t.document.current);
      t.document.update({ ...t.document.current, note: "after" });
    });
    t.users.emit({ user: alice, loading: false });
    t.backend.lookups[0].answer.resolve(home);
    await settle();
    t.backend.pulls[0].answer.resolve(pull);
    await settle();
    return { ...t, seen };
  }

  it.each([
    ["the stored document was taken over", found({ n: 7 }), { n: 7 }],
    ["the household was seeded with this device's document", { kind: "none", revision: rev(1) } as PullResult, { n: 3 }],
  ])("runs once %s, on that document, and its change is pushed", async (_, pull, taken) => {
    const t = await watched(pull, { n: 3 });
    expect(t.seen).toEqual([taken]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.backend.pushes.at(-1)?.state).toEqual({ ...taken, note: "after" });
  });

  it("does not run while the pull fails, and runs when a retry succeeds", async () => {
    const t = await watched({ kind: "failed", problem: "server-unreachable" }, { n: 1 });
    expect(t.seen).toEqual([]);
    await vi.advanceTimersByTimeAsync(1000);
    t.backend.pulls[1].answer.resolve(found({ n: 4 }));
    await settle();
    expect(t.seen).toEqual([{ n: 4 }]);
  });

  it("runs again for the next household, and no longer once the listener is dropped", async () => {
    const t = setup({ n: 0 });
    let runs = 0;
    const stop = t.sync.onInitialSync(() => runs++);
    t.users.emit({ user: alice, loading: false });
    t.backend.lookups[0].answer.resolve(home);
    await settle();
    t.backend.pulls[0].answer.resolve(found({ n: 1 }));
    await settle();
    t.sync.setHousehold(other);
    t.backend.pulls[1].answer.resolve({ kind: "none" });
    await settle();
    expect(runs).toBe(2);
    stop();
    await t.sync.leave();
    t.sync.setHousehold(home);
    t.backend.pulls[2].answer.resolve({ kind: "none" });
    await settle();
    expect(runs).toBe(2);
  });
});

describe("restoring an earlier document and a deleted household", () => {
  it("restores a document as an ordinary change: normalised, and stored 600 ms later", async () => {
    const t = await inHousehold(found({ n: 1 }));
    const before = t.backend.pushes.length;
    t.sync.restore({ note: "last week" });
    expect(t.document.current).toEqual({ n: 0, note: "last week" });
    await vi.advanceTimersByTimeAsync(599);
    expect(t.backend.pushes).toHaveLength(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.backend.pushes.at(-1)).toMatchObject({ householdId: "h1", state: { n: 0, note: "last week" } });
  });

  it("restores nothing without a current household", async () => {
    const t = setup({ n: 7 });
    t.users.emit({ user: alice, loading: false });
    t.sync.restore({ n: 1 });
    expect(t.document.current).toEqual({ n: 7 });
  });

  it("drops a deleted household like a left one, with its pending push, and ignores another id", async () => {
    const t = await inHousehold(found({ n: 1 }));
    t.document.update({ n: 2 });
    t.sync.householdDeleted("h2");
    expect(t.sync.current.household).toEqual(home);
    const pushes = t.backend.pushes.length;
    t.sync.householdDeleted("h1");
    expect(t.sync.current.household).toBeNull();
    expect(t.backend.receivers.size).toBe(0);
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.backend.pushes).toHaveLength(pushes);
    expect(t.backend.leaves).toEqual([]);
    expect(t.document.current).toEqual({ n: 2 });
  });
});

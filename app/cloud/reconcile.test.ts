import { describe, expect, it } from "vitest";
import { documentHash } from "./documentHash";
import { isOlder, reconcile } from "./reconcile";
import { prng } from "../testing/prng";

type R = Record<string, unknown>;

describe("reconcile", () => {
  const ana = { id: "m1", name: "Ana" };
  const ben = { id: "m2", name: "Ben" };
  const cleo = { id: "m3", name: "Cleo" };

  it("takes an arrived document over when nothing changed locally, with nothing to push", () => {
    const local = { members: [ana] };
    const result = reconcile(local, local, { members: [ana, ben] });
    expect(result).toMatchObject({ changed: true, push: false });
    expect(result.doc).toEqual({ members: [ana, ben] });
  });

  it("changes nothing for a document equal to the local one", () => {
    const local = { members: [ana] };
    const result = reconcile(null, local, { members: [{ name: "Ana", id: "m1" }] });
    expect(result).toEqual({ doc: local, changed: false, push: false, damaged: [] });
  });

  it("merges local changes with the arrived document and asks for a push", () => {
    const base = { members: [ana] };
    const result = reconcile(base, { members: [ana, ben] }, { members: [ana, cleo] });
    expect(result.doc).toEqual({ members: [ana, ben, cleo] });
    expect(result).toMatchObject({ changed: true, push: true });
  });

  it("pushes a repair when the arrived document had a damaged collection", () => {
    const local = { members: [ana], activities: [] };
    const result = reconcile(local, local, { members: "Ana", activities: [] });
    expect(result).toMatchObject({ doc: local, changed: false, push: true, damaged: ["members"] });
  });

  it.each<[string, string, boolean]>([
    ["2026-12-21T02:05:00.000001+00:00", "2026-12-21T02:05:00.000002+00:00", true],
    ["2026-12-21T02:05:00.5+00:00", "2026-12-21T02:05:00.123456+00:00", false],
    ["2026-12-21 03:05:00.1+01", "2026-12-21T02:05:00.2Z", true],
    ["2026-12-21T02:05:01+00:00", "2026-12-21T02:05:00.999999+00:00", false],
    ["not a time", "2026-12-21T02:05:00+00:00", false],
  ])("tells whether %s is older than %s", (revision, than, older) => {
    expect(isOlder(revision, than)).toBe(older);
  });
});

// --- Three replicas against one stored row -------------------------------------------------------

type Message =
  | { kind: "stored"; doc: R; revision: number }
  | { kind: "conflict" }
  | { kind: "failed" }
  | { kind: "document"; doc: R; revision: number };

interface Replica {
  local: R;
  base: R;
  revision: number;
  /** Fingerprints of pushed documents whose echo has not come back yet. */
  own: Set<string>;
  inFlight: boolean;
  /** Documents that arrived while a push was in flight, taken in once it answers. */
  held: Message[];
  http: Message[];
  channel: Message[];
}

const paths = [["members"], ["activities"], ["shopping"], ["finances", "transactions"], ["education", "grades"]];

function listAt(doc: R, path: string[]): R[] {
  let value: unknown = doc;
  for (const key of path) value = (value as R | undefined)?.[key];
  return Array.isArray(value) ? (value as R[]) : [];
}

function withList(doc: R, path: string[], list: R[]): R {
  if (path.length === 1) return { ...doc, [path[0]]: list };
  const holder = (doc[path[0]] as R | undefined) ?? {};
  return { ...doc, [path[0]]: { ...holder, [path[1]]: list } };
}

const startDoc: R = {
  members: [{ id: "seed-1", v: 0 }],
  activities: [],
  shopping: [],
  finances: { monthlyIncome: 0, transactions: [] },
  education: { grades: [] },
  settings: { remindersAsked: false },
};

const copy = <T,>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

/**
 * Three devices and the household's row, as the page and the database behave: a device writes only
 * over the version it agreed on last and is told to read again otherwise; every stored version goes
 * out on the channel, where any device may miss it; answers and changes arrive in any order.
 */
function simulate(seed: number) {
  const random = prng(seed);
  const pick = <T,>(items: T[]): T => items[Math.floor(random() * items.length)];
  let stored = { doc: startDoc, revision: 1 };
  const inbox: Array<{ from: number; doc: R; expected: number }> = [];
  const replicas: Replica[] = [0, 1, 2].map(() => ({
    local: startDoc,
    base: startDoc,
    revision: 1,
    own: new Set<string>(),
    inFlight: false,
    held: [],
    http: [],
    channel: [],
  }));
  /** What each record must be at the end: its last value, or null once removed. */
  const expected = new Map<string, { path: string[]; value: number | null }>();
  let counter = 0;
  const lastSetting: Array<number | undefined> = [undefined, undefined, undefined];

  const edit = (i: number) => {
    const replica = replicas[i];
    const path = pick(paths);
    const list = listAt(replica.local, path);
    const mine = list.filter((record) => String(record.id).startsWith(`r${i}-`));
    const roll = random();
    if (mine.length === 0 || roll < 0.5) {
      counter++;
      const id = `r${i}-${counter}`;
      const record = { id, v: 1, addedAt: `2026-12-20T10:${String(counter % 60).padStart(2, "0")}:00.000Z` };
      replica.local = withList(replica.local, path, path[0] === "shopping" ? [record, ...list] : [...list, record]);
      expected.set(id, { path, value: 1 });
    } else {
      const chosen = pick(mine);
      if (roll < 0.8) {
        const value = Number(chosen.v) + 1;
        replica.local = withList(replica.local, path, list.map((r) => (r === chosen ? { ...r, v: value } : r)));
        expected.set(String(chosen.id), { path, value });
      } else {
        replica.local = withList(replica.local, path, list.filter((r) => r !== chosen));
        expected.set(String(chosen.id), { path, value: null });
      }
    }
    // The settings are edited too, each device its own field.
    replica.local = { ...replica.local, settings: { ...(replica.local.settings as R), [`r${i}`]: counter } };
    lastSetting[i] = counter;
  };

  const push = (i: number) => {
    const replica = replicas[i];
    if (replica.inFlight || documentHash(replica.local) === documentHash(replica.base)) return;
    replica.inFlight = true;
    replica.own.add(documentHash(replica.local));
    inbox.push({ from: i, doc: replica.local, expected: replica.revision });
  };

  const serve = (index: number, lossy: boolean) => {
    const [request] = inbox.splice(index, 1);
    const sender = replicas[request.from];
    if (lossy && random() < 0.1) {
      sender.http.push({ kind: "failed" });
      return;
    }
    if (request.expected !== stored.revision) {
      sender.http.push({ kind: "conflict" });
      return;
    }
    stored = { doc: copy(request.doc), revision: stored.revision + 1 };
    for (const replica of replicas) {
      if (!lossy || random() > 0.25) replica.channel.push({ kind: "document", ...copy(stored) });
    }
    sender.http.push({ kind: "stored", doc: request.doc, revision: stored.revision });
  };

  const pull = (replica: Replica) => replica.http.push({ kind: "document", ...copy(stored) });

  const settle = (replica: Replica) => {
    replica.inFlight = false;
    const held = replica.held.splice(0);
    held.forEach((message) => deliver(replica, message));
  };

  const deliver = (replica: Replica, message: Message) => {
    if (message.kind === "failed") {
      settle(replica);
    } else if (message.kind === "conflict") {
      settle(replica);
      pull(replica);
    } else if (message.revision > replica.revision) {
      const hash = documentHash(message.doc);
      if (message.kind === "stored" || replica.own.has(hash)) {
        // Its own document: stored as it was pushed, whatever was edited since.
        replica.own.delete(hash);
        replica.base = message.doc;
        replica.revision = message.revision;
        if (message.kind === "stored") settle(replica);
      } else if (replica.inFlight) {
        // Whether it was made over this device's push in flight is known once that push answers.
        replica.held.push(message);
      } else {
        replica.local = reconcile(replica.base, replica.local, message.doc).doc as R;
        replica.base = message.doc;
        replica.revision = message.revision;
      }
    } else if (message.kind === "stored") {
      settle(replica);
    }
  };

  for (let step = 0; step < 120; step++) {
    const roll = random();
    const i = Math.floor(random() * 3);
    const replica = replicas[i];
    if (roll < 0.3) edit(i);
    else if (roll < 0.5) push(i);
    else if (roll < 0.65 && inbox.length > 0) serve(Math.floor(random() * inbox.length), true);
    else if (roll < 0.8 && replica.channel.length > 0) deliver(replica, replica.channel.shift()!);
    else if (roll < 0.92 && replica.http.length > 0) deliver(replica, replica.http.splice(Math.floor(random() * replica.http.length), 1)[0]);
    else if (roll >= 0.92) pull(replica);
  }

  // Then the network holds: everything is delivered, every device pulls (as after a reconnect) and
  // pushes what it holds beyond the stored document, until nothing moves.
  for (let round = 0; round < 50; round++) {
    replicas.forEach((_, i) => push(i));
    replicas.forEach(pull);
    if (inbox.length === 0 && replicas.every((r) => documentHash(r.local) === documentHash(stored.doc))) break;
    while (inbox.length > 0 || replicas.some((r) => r.http.length > 0 || r.channel.length > 0)) {
      if (inbox.length > 0) serve(0, false);
      for (const replica of replicas) {
        while (replica.http.length > 0) deliver(replica, replica.http.shift()!);
        while (replica.channel.length > 0) deliver(replica, replica.channel.shift()!);
      }
    }
  }
  return { replicas, stored: stored.doc, expected, lastSetting };
}

describe("three replicas editing one household", () => {
  // KINNEST_SEED=<n> runs the seeds from n on, to look again at a failure reported with its seed.
  const first = Number(process.env.KINNEST_SEED ?? 1);
  const seeds = Array.from({ length: 300 }, (_, n) => n + first);
  // Three hundred runs take a moment on a busy machine; the limit is generous, nothing here is timed.
  it("converge to one document holding every edit to a distinct record", { timeout: 60_000 }, () => {
    for (const seed of seeds) {
      const { replicas, stored, expected, lastSetting } = simulate(seed);
      const message = `seed ${seed}`;
      for (const replica of replicas) expect(replica.local, message).toEqual(stored);
      for (const [id, { path, value }] of expected) {
        const record = listAt(stored, path).find((entry) => entry.id === id);
        expect(record?.v ?? null, `${message}: ${path.join(".")} ${id}`).toBe(value);
      }
      lastSetting.forEach((value, i) => expect((stored.settings as R)[`r${i}`], message).toBe(value));
    }
  });
});

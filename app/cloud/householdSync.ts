// Keeps this device's copy of the family document in step with the household's stored document
// without losing an edit:
// - it finds the signed-in user's household (remembered on the device, so that a start without
//   network shows the family at once) and follows the household's channel;
// - it knows the stored document it last agreed on with the backend (the base) and its version;
//   a document that arrives (received or pulled) is merged three ways with the local one over that
//   base (./reconcile.ts), and the result is pushed only when it holds something the arrived
//   document lacks; one that equals the local document changes nothing;
// - it pushes 600 ms after local changes pause, one push at a time, each stored only over the
//   version it was made from; a push that meets a newer stored document pulls, merges and pushes
//   again; a failed push is tried again with a growing pause, and when the network comes back;
// - it pulls again after the channel reconnects, after `online` and after a sleep, so that a
//   change sent while this device was not listening is merged, never overwritten; a pull names the
//   version whose document this device holds, and the document comes down only when another is stored;
// - its own pushes coming back on the channel are recognised by their content;
// - it reports honestly whether the backend holds this device's latest document (`health`).

import type { AuthUser } from "./authUser";
import { applyBaseDelta, baseDelta } from "./baseDelta";
import { documentHash, knowFingerprint } from "./documentHash";
import type { Household } from "./household";
import { isOlder, reconcile, type Revision } from "./reconcile";
import { shareBranches } from "./shareBranches";
import type { SyncMemory } from "./syncMemory";
import type { Clock, TimerHandle } from "./timers";
import type { UserSnapshot } from "./userWatcher";

export type SyncStatus = "signed-out" | "no-household" | "syncing" | "ready" | "error";

/** What the badge says: the backend holds the latest document, is getting it, or does not. */
export type SyncHealth = "synced" | "syncing" | "offline" | "not-synced";

/** Why the backend does not hold this device's latest document. */
export type SyncProblem = "no-network" | "server-unreachable" | "too-large" | "refused";

export const pushDelayMs = 600;
/** How long after a change the agreed document is written down as the difference from the local one. */
export const baseRecordDelayMs = 600;
/** The first pause before a failed push or pull is tried again; it doubles up to the longest. */
export const retryFirstMs = 1000;
export const retryLongestMs = 30_000;

export type PullResult =
  | { kind: "found"; state: unknown; revision: Revision }
  /** The stored document is still the version the pull was told this device holds. */
  | { kind: "unchanged"; revision: Revision }
  | { kind: "none"; revision?: Revision }
  | { kind: "failed"; problem: SyncProblem };

export type StoreResult =
  | { kind: "stored"; revision: Revision }
  | { kind: "conflict" }
  | { kind: "failed"; problem: SyncProblem };

/** The backend operations the sync runs on. */
export interface SyncBackend {
  /** The user's household, or null; never throws. */
  lookupHousehold(userId: string): Promise<Household | null>;
  /** Throws the error to show when leaving fails. */
  leaveHousehold(householdId: string, userId: string): Promise<void>;
  /**
   * The stored document and its version. Given `held`, the version this device holds the document
   * of, answers "unchanged" without the document when the stored version is still that one.
   */
  pullState(householdId: string, held?: Revision): Promise<PullResult>;
  /** Stores the document over the version `expected` (null: where none is stored yet). */
  storeState(householdId: string, state: unknown, expected: Revision | null): Promise<StoreResult>;
  /** The same with a request that outlives the page; nobody learns how it ended. */
  storeStateOnExit(householdId: string, state: unknown, expected: Revision | null): void;
  subscribeHouseholdState(
    householdId: string,
    receive: (state: unknown, revision: Revision | null) => void,
    connection: (up: boolean) => void,
  ): () => void;
}

/** Who is signed in; the `UserWatcher`. */
export interface UserSource {
  readonly current: UserSnapshot;
  subscribe(listener: (snapshot: UserSnapshot) => void): () => void;
  start(): void;
  stop(): void;
}

/** The local document: the `StateHolder`. */
export interface SyncDocument<D> {
  readonly current: D;
  update(doc: D): void;
  subscribe(listener: (doc: D) => void): () => void;
  /**
   * Where the local store writes a document some time after it became current (the page's holder):
   * the document it took last, and each one right after it took it. Without these, a document counts
   * as stored once it is current.
   */
  readonly stored?: D | null;
  subscribeStored?(listener: (doc: D) => void): () => void;
  /** The stamp (`textStamp`) of the text the local store holds `stored` as, where known (worked out when asked). */
  readonly storedStamp?: string | null;
}

/** Whether the device has a network, as the browser tells it. */
export interface NetworkSource {
  online(): boolean;
}

export interface SyncSnapshot {
  status: SyncStatus;
  user: AuthUser | null;
  loading: boolean;
  household: Household | null;
  health: SyncHealth;
  problem: SyncProblem | null;
}

export interface HouseholdSyncOptions<D> {
  users: UserSource;
  document: SyncDocument<D>;
  backend: SyncBackend;
  clock: Clock;
  memory: SyncMemory;
  /** Turns a received, pulled or merged document into one every screen can draw. */
  normalize(raw: unknown): D;
  network?: NetworkSource;
  /** Where damaged parts of arrived documents are reported. */
  warn?: (message: string, detail: unknown) => void;
}

type InitialSync = "not-started" | "running" | "done" | "failed";

interface Arrival {
  state: unknown;
  revision: Revision | null;
}

const alwaysOnline: NetworkSource = { online: () => true };

export class HouseholdSync<D> {
  private snap: SyncSnapshot = {
    status: "signed-out",
    user: null,
    loading: true,
    household: null,
    health: "synced",
    problem: null,
  };
  private readonly listeners = new Set<(snapshot: SyncSnapshot) => void>();
  private readonly settledListeners = new Set<() => void>();
  private readonly initialSyncListeners = new Set<() => void>();
  private initial: InitialSync = "not-started";
  private pushTimer: TimerHandle | null = null;
  private retryTimer: TimerHandle | null = null;
  private baseTimer: TimerHandle | null = null;
  private retryDelay = retryFirstMs;
  private unsubscribeState: (() => void) | null = null;
  private stops: Array<() => void> = [];
  /** Bumped when the user changes or the setup card sets a household: older lookups are dropped. */
  private lookupGeneration = 0;
  /** Bumped whenever the current household changes: answers for an older one are dropped. */
  private householdGeneration = 0;
  private running = false;
  /** The local document as it was when the sync started: the one loaded from the local store. */
  private startDocument: D | null = null;
  /**
   * The fingerprint this device remembered of its own document for the current household when it
   * became current, and whether the document loaded at start is that one: worked out when first
   * asked (the fingerprint of a large document costs tens of milliseconds, which the first drawing
   * does not wait for).
   */
  private startLocalHash: string | null = null;
  private ownStart: boolean | null = null;
  /** The stamp remembered with `startLocalHash`: of the text that document was written as. */
  private startLocalStamp: string | null = null;
  /** The stored document this device last agreed on, its version, and whether one is known. */
  private base: unknown = null;
  private baseKnown = false;
  private revision: Revision | null = null;
  /** Fingerprints of pushed documents whose echo has not come back yet. */
  private readonly ownPushes = new Set<string>();
  private pushing = false;
  private pulling = false;
  /** Documents that arrived while a push was on its way; taken in once it answers. */
  private held: Arrival[] = [];
  /** True while the sync itself puts a document into the holder (not a change to push). */
  private applying = false;
  private problem: SyncProblem | null = null;
  /** The channel's state: null until it first answers. */
  private channelUp: boolean | null = null;
  /** The channel came up after the stored document was last read: read it again. */
  private pullOwed = false;
  /** Whether the user came from the device's memory and the auth side has not answered yet. */
  private rememberedUser = false;

  constructor(private readonly options: HouseholdSyncOptions<D>) {}

  get current(): SyncSnapshot {
    return this.snap;
  }

  subscribe(listener: (snapshot: SyncSnapshot) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /**
   * Calls `listener` each time a household's initial synchronisation has completed: its stored
   * document was taken over (or kept as this device's newer one), or this device's document became
   * its first. Changes the listener makes from then on are pushed like any other.
   */
  onInitialSync(listener: () => void): () => void {
    this.initialSyncListeners.add(listener);
    return () => this.initialSyncListeners.delete(listener);
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    const { users, document, memory } = this.options;
    this.startDocument = document.current;
    this.stops.push(document.subscribe(() => this.documentChanged()));
    if (document.subscribeStored) this.stops.push(document.subscribeStored((doc) => this.documentStored(doc)));
    this.stops.push(users.subscribe((snapshot) => this.usersChanged(snapshot)));
    // A remembered household is current at once: the frame draws the local document before any
    // network answer, and the auth side's answer confirms or ends it.
    const account = memory.account();
    if (account) {
      this.rememberedUser = true;
      this.set({ user: account.user, loading: false });
      this.becomeCurrent(account.household);
      this.lookupGeneration++;
      this.lookup(account.user.id);
    }
    users.start();
    this.usersChanged(users.current);
  }

  stop(): void {
    if (!this.running) return;
    this.running = false;
    this.rememberBaseNow();
    this.options.users.stop();
    for (const stop of this.stops) stop();
    this.stops = [];
    this.cancelTimers();
    this.unsubscribeState?.();
    this.unsubscribeState = null;
    this.lookupGeneration++;
    this.householdGeneration++;
  }

  /** Makes the household current; the setup card calls it with what create or join returned. */
  setHousehold(household: Household): void {
    if (!this.running || !this.snap.user) return;
    // A slower lookup that answers after this must not undo the card's choice.
    this.lookupGeneration++;
    if (this.snap.household?.id === household.id) {
      this.set({ household });
      this.rememberAccount();
      return;
    }
    if (this.snap.household) this.dropHousehold(true);
    this.becomeCurrent(household);
  }

  /** Leaves the current household; throws the error of the backend operation. */
  async leave(): Promise<void> {
    const { user, household } = this.snap;
    if (!user || !household) return;
    await this.options.backend.leaveHousehold(household.id, user.id);
    if (this.snap.household?.id !== household.id) return;
    this.dropHousehold(true);
    this.options.memory.forgetAccount();
    this.set({ household: null });
    this.refresh();
  }

  /**
   * Puts an earlier document of the current household in place of the local one. It is an ordinary
   * change: stored like any other, so every device of the household takes it.
   */
  restore(state: unknown): void {
    if (!this.running || !this.snap.user || !this.snap.household) return;
    this.options.document.update(this.options.normalize(state));
  }

  /** The household was deleted (by its creator, from this device): it stops being current. */
  householdDeleted(householdId: string): void {
    if (this.snap.household?.id !== householdId) return;
    this.dropHousehold(true);
    this.options.memory.forgetAccount();
    this.set({ household: null });
    this.refresh();
  }

  /** The page is going away: a change the backend lacks is sent at once, with a request that outlives it. */
  pageHidden(): void {
    const { household } = this.snap;
    this.rememberBaseNow();
    if (!household || this.initial !== "done" || !this.hasUnstoredChanges()) return;
    this.cancelTimers();
    const doc = this.options.document.current;
    this.ownPushes.add(documentHash(doc));
    this.options.backend.storeStateOnExit(household.id, doc, this.revision);
  }

  /**
   * Sends what the backend lacks now and resolves once the backend holds it or the push failed
   * (true when it holds it); the desktop shell waits for this before it closes the window.
   */
  flush(): Promise<boolean> {
    this.rememberBaseNow();
    if (!this.snap.household || this.initial !== "done") return Promise.resolve(!this.hasUnstoredChanges());
    if (this.pushTimer !== null || this.retryTimer !== null) {
      this.cancelTimers();
      this.pushNow();
    }
    return new Promise((resolve) => {
      const check = () => {
        if (this.pushing || this.pulling) return false;
        this.settledListeners.delete(check);
        resolve(!this.hasUnstoredChanges());
        return true;
      };
      if (!check()) this.settledListeners.add(check);
    });
  }

  /**
   * The network is back, the window woke or the channel reconnected: try now what failed, and pull
   * the stored document so that nothing sent meanwhile is missed. Also looks again for the
   * household of a user for whom none was found (a lookup that failed offline reads as none).
   */
  resume(): void {
    const { user, household } = this.snap;
    this.refresh();
    if (!user) return;
    if (!household) {
      if (this.snap.status === "no-household") {
        this.lookupGeneration++;
        this.lookup(user.id);
      }
      return;
    }
    if (this.retryTimer !== null) {
      this.options.clock.clearTimeout(this.retryTimer);
      this.retryTimer = null;
      this.retryDelay = retryFirstMs;
    }
    if (this.initial === "failed" || this.initial === "not-started") {
      this.runInitialSync(household);
      return;
    }
    if (this.initial === "done") this.pullAgain();
  }

  /** The browser's network went away or came back. */
  networkChanged(): void {
    if (this.options.network?.online() ?? true) this.resume();
    else this.refresh();
  }

  private usersChanged(next: UserSnapshot): void {
    if (this.rememberedUser) {
      // Until the auth side has answered, the remembered user stays.
      if (next.loading || (!next.user && !next.answered)) return;
      this.rememberedUser = false;
    }
    const before = this.snap.user?.id ?? null;
    const after = next.user?.id ?? null;
    if (before === after) {
      this.set({ user: next.user ?? this.snap.user, loading: next.loading });
      return;
    }
    this.lookupGeneration++;
    if (this.snap.household) this.dropHousehold(true);
    this.options.memory.forgetAccount();
    this.set({ user: next.user, loading: next.loading, household: null });
    this.refresh();
    if (after !== null) this.lookup(after);
  }

  private lookup(userId: string): void {
    const generation = this.lookupGeneration;
    const answered = (household: Household | null) => {
      if (!this.running || generation !== this.lookupGeneration) return;
      const current = this.snap.household;
      if (!household) {
        // None found, or no answer (offline): a household already current stays.
        if (!current) this.set({ status: "no-household" });
        return;
      }
      if (current?.id === household.id) {
        this.set({ household });
        this.rememberAccount();
        return;
      }
      if (current) this.dropHousehold(true);
      this.set({ status: "ready" });
      this.becomeCurrent(household);
    };
    this.options.backend.lookupHousehold(userId).then(answered, () => answered(null));
  }

  private rememberAccount(): void {
    const { user, household } = this.snap;
    if (user && household) this.options.memory.rememberAccount({ user, household });
  }

  private becomeCurrent(household: Household): void {
    this.householdGeneration++;
    const { memory } = this.options;
    this.startLocalHash = memory.lastLocal(household.id);
    this.startLocalStamp = memory.lastLocalStamp(household.id);
    this.ownStart = null;
    this.base = null;
    this.baseKnown = false;
    this.revision = null;
    this.ownPushes.clear();
    this.held = [];
    this.problem = null;
    this.channelUp = null;
    this.pullOwed = false;
    this.set({ household });
    this.rememberAccount();
    this.runInitialSync(household);
    const generation = this.householdGeneration;
    this.unsubscribeState = this.options.backend.subscribeHouseholdState(
      household.id,
      (state, revision) => {
        if (generation === this.householdGeneration) this.arrived({ state, revision });
      },
      (up) => {
        if (generation === this.householdGeneration) this.channelChanged(up);
      },
    );
  }

  /** Whether the document loaded at start is the one this device last held for the current household. */
  private get startedFromOwn(): boolean {
    if (this.ownStart === null) {
      const local = this.startLocalHash;
      const loaded = this.startDocument;
      // The local store still holds the loaded document as the very text this device wrote its document
      // down as, with that fingerprint: the fingerprint is the loaded document's, and a large document
      // is not walked through to see it.
      const stamped =
        local !== null &&
        typeof loaded === "object" &&
        loaded !== null &&
        this.startLocalStamp !== null &&
        this.storedStampOf(loaded) === this.startLocalStamp &&
        knowFingerprint(loaded, local);
      this.ownStart = stamped || (local !== null && loaded !== null && local === documentHash(loaded));
      // Found by the walk (a memory written before stamps were): written down again with the store's
      // stamp, so that the next start need not walk it.
      const household = this.snap.household;
      const stamp = this.ownStart && !stamped && loaded !== null ? this.storedStampOf(loaded) : null;
      if (household && stamp !== null) this.options.memory.rememberLocal(household.id, loaded, stamp);
    }
    return this.ownStart;
  }

  /** Clears everything tied to the current household; the caller sets `household` to none. */
  private dropHousehold(forget: boolean): void {
    const household = this.snap.household;
    this.householdGeneration++;
    this.cancelTimers();
    this.cancelBaseTimer();
    this.baseKnown = false;
    this.unsubscribeState?.();
    this.unsubscribeState = null;
    this.initial = "not-started";
    this.pushing = false;
    this.pulling = false;
    this.held = [];
    this.problem = null;
    this.channelUp = null;
    this.pullOwed = false;
    if (forget && household) this.options.memory.forget(household.id);
    this.notifySettled();
  }

  private channelChanged(up: boolean): void {
    const wasDown = this.channelUp === false;
    const firstUp = this.channelUp === null;
    this.channelUp = up;
    this.refresh();
    // Changes stored while the channel was down, or before it first came up (the first pull may
    // have read the stored document before then), were never delivered: fetch the stored document
    // once the channel is up, after whatever is running now.
    if (up && (wasDown || firstUp)) this.pullOwed = true;
    this.payOwedPull();
  }

  /** Pulls once the channel is up and the initial sync, pulls and pushes are done. */
  private payOwedPull(): void {
    if (!this.pullOwed || this.initial !== "done" || this.pulling || this.pushing) return;
    this.pullOwed = false;
    this.pullAgain();
  }

  private runInitialSync(household: Household): void {
    const generation = this.householdGeneration;
    this.initial = "running";
    this.pulling = true;
    this.set({ status: "syncing" });
    this.refresh();
    const answer = (result: PullResult) => {
      if (!this.running || generation !== this.householdGeneration) return;
      if (result.kind === "unchanged") {
        // Taken as the document itself, which this device holds; unless the document loaded at start
        // is not the agreed one after all: then the stored one is fetched.
        const held = this.heldAgreedDocument(household.id, result.revision);
        if (held === null) ask();
        else answer({ kind: "found", state: held, revision: result.revision });
        return;
      }
      this.pulling = false;
      this.firstPulled(result);
      this.notifySettled();
      if (this.initial === "done") for (const listener of [...this.initialSyncListeners]) listener();
    };
    const ask = (held?: Revision) =>
      this.options.backend
        .pullState(household.id, held)
        .then(answer, () => answer({ kind: "failed", problem: "server-unreachable" }));
    // When this device ended holding the agreed document, the stored one need not come down again
    // while it is still that version (a large document's text and its copy as objects at every start).
    const agreed = this.options.memory.agreed(household.id);
    const inStep = agreed.revision !== null && agreed.hash !== null && agreed.hash === this.startLocalHash;
    ask(inStep ? agreed.revision! : undefined);
  }

  /**
   * The document loaded at start when it is the agreed one of version `revision` (its fingerprint is
   * the agreed fingerprint), else null: what a pull would have brought while the version is unchanged.
   */
  private heldAgreedDocument(householdId: string, revision: Revision): D | null {
    const agreed = this.options.memory.agreed(householdId);
    if (agreed.revision !== revision || agreed.hash === null || agreed.hash !== this.startLocalHash) return null;
    return this.startedFromOwn ? this.startDocument : null;
  }

  private firstPulled(result: Exclude<PullResult, { kind: "unchanged" }>): void {
    const { document, memory } = this.options;
    const household = this.snap.household!;
    if (result.kind === "failed") {
      const arrived = this.held.at(-1);
      this.held = [];
      if (arrived && arrived.revision !== null) {
        // The channel brought the stored document meanwhile: as good as a pull.
        this.firstPulled({ kind: "found", state: arrived.state, revision: arrived.revision });
        return;
      }
      this.initial = "failed";
      this.set({ status: "error" });
      this.failed(result.problem);
      return;
    }
    this.initial = "done";
    this.problem = null;
    this.retryDelay = retryFirstMs;
    this.set({ status: "ready" });
    if (result.kind === "none") {
      // A household without a stored document gets this device's document as its first one.
      this.base = null;
      this.baseKnown = false;
      this.revision = result.revision ?? null;
      this.pushNow();
      this.takeHeld();
      return;
    }
    result = { ...result, state: this.sharing(result.state) };
    const agreed = memory.agreed(household.id);
    const storedHash = documentHash(result.state);
    const localIsOurs = this.startedFromOwn || memory.lastLocal(household.id) === documentHash(document.current);
    let base: unknown = null;
    if (agreed.hash === storedHash || agreed.revision === result.revision) {
      // Nobody wrote since this device last agreed with the backend.
      base = result.state;
    } else if (this.startedFromOwn && agreed.hash !== null) {
      // The agreed document as this device wrote it down beside the document loaded at start.
      const kept = memory.keptBase(household.id);
      if (kept && this.startDocument !== null && kept.localHash === documentHash(this.startDocument)) {
        base = applyBaseDelta(this.startDocument, kept.delta);
      } else if (agreed.hash === memory.lastLocal(household.id)) {
        // The document loaded at start was the agreed one; changes since are this device's own.
        base = this.startDocument;
      }
    }
    if (storedHash === documentHash(document.current)) {
      // The same document: nothing to draw, save or push. The local document stands for the agreed
      // one, so that no second copy of a large document is kept.
      this.agree(document.current, result.revision);
      this.takeHeld();
      this.refresh();
      return;
    }
    if (!localIsOurs) {
      // Not this device's document for this household (another household's, or defaults after a
      // local store that failed to load): the stored document is taken as it is.
      this.agree(result.state, result.revision);
      this.apply(result.state);
      this.takeHeld();
      this.refresh();
      return;
    }
    this.base = base;
    this.baseKnown = base !== null;
    this.takeIn({ state: result.state, revision: result.revision });
    this.takeHeld();
  }

  /** A document from the channel. */
  private arrived(arrival: Arrival): void {
    if (!this.running || !this.snap.household) return;
    if (this.initial !== "done") {
      this.held.push(arrival);
      return;
    }
    if (arrival.revision !== null && this.revision !== null && !isOlder(this.revision, arrival.revision)) {
      // A version this device holds already (its own push coming back, once the push answered): no
      // need to read the whole document for that.
      return;
    }
    if (this.pushing || this.pulling) {
      // Its own push coming back, or a change made over it or before it: known once that answers.
      this.held.push(arrival);
      return;
    }
    arrival = { state: this.sharing(arrival.state), revision: arrival.revision };
    const hash = documentHash(arrival.state);
    if (this.ownPushes.has(hash)) {
      // This device's own push coming back (one that had no answer): it is stored as it was pushed.
      this.ownPushes.delete(hash);
      if (!isOlder(arrival.revision, this.revision) && documentHash(this.base) === hash) {
        this.revision = arrival.revision ?? this.revision;
      }
      return;
    }
    this.takeIn(arrival);
  }

  /**
   * An arrived document (parsed anew) holding the branches of the agreed document, or else of the
   * local one, wherever their content is the same: its fingerprint, the merge and the local store
   * then work only on what changed.
   */
  private sharing(state: unknown): unknown {
    return shareBranches(this.baseKnown ? this.base : this.options.document.current, state);
  }

  /** Merges an arrived stored document into the local one; pushes what it lacks. */
  private takeIn(arrival: Arrival): void {
    if (arrival.revision !== null && this.revision !== null) {
      if (arrival.revision === this.revision || isOlder(arrival.revision, this.revision)) return;
    }
    const { document } = this.options;
    const result = reconcile(this.baseKnown ? this.base : null, document.current, arrival.state);
    if (result.damaged.length > 0) {
      (this.options.warn ?? console.warn)("Kinnest: ignored damaged parts of the household document", result.damaged);
    }
    this.agree(arrival.state, arrival.revision);
    if (result.changed) this.apply(result.doc);
    if (result.push) this.pushNow();
    this.refresh();
  }

  private takeHeld(): void {
    const held = this.held;
    this.held = [];
    for (const arrival of held) this.arrived(arrival);
  }

  private agree(doc: unknown, revision: Revision | null): void {
    this.base = doc;
    this.baseKnown = true;
    this.revision = revision;
    const household = this.snap.household;
    if (household) this.options.memory.rememberAgreed(household.id, revision, doc);
    this.rememberBaseSoon();
  }

  /** Writes the agreed document down (as the difference from the local one) after the changes pause. */
  private rememberBaseSoon(): void {
    if (this.baseTimer !== null) return;
    this.baseTimer = this.options.clock.setTimeout(() => {
      this.baseTimer = null;
      this.rememberBaseNow();
    }, baseRecordDelayMs);
  }

  private rememberBaseNow(): void {
    if (this.baseTimer !== null) this.options.clock.clearTimeout(this.baseTimer);
    this.baseTimer = null;
    const household = this.snap.household;
    if (!household || !this.baseKnown) return;
    const local = this.options.document.current;
    this.options.memory.rememberBase(household.id, documentHash(local), baseDelta(this.base, local));
  }

  /** Puts a document the sync made into the holder; not a change to push. */
  private apply(raw: unknown): void {
    this.applying = true;
    try {
      this.options.document.update(this.options.normalize(raw));
    } finally {
      this.applying = false;
    }
    const household = this.snap.household;
    if (household && !this.storedLater()) this.options.memory.rememberLocal(household.id, this.options.document.current);
  }

  /**
   * Whether the local store writes documents after they become current: then the fingerprint of this
   * device's document is written down with each write (in the same task), so that a start finds the
   * two in step, and a change costs no fingerprint.
   */
  private storedLater(): boolean {
    return this.options.document.subscribeStored !== undefined;
  }

  /** Whether a document made for the current household counts as this device's own. */
  private holdsOwn(): boolean {
    // Until the household's document has been pulled, a change is this device's own only when the
    // document it was made on is (not, say, the defaults after a local store that failed to load).
    return this.initial === "done" || this.startedFromOwn;
  }

  private documentStored(doc: D): void {
    const household = this.snap.household;
    if (this.snap.user && household && this.holdsOwn()) {
      this.options.memory.rememberLocal(household.id, doc, this.storedStampOf(doc));
    }
  }

  /** The stamp of the local store's text `doc` is held as, where it is the stored document and that is known. */
  private storedStampOf(doc: D): string | null {
    const { document } = this.options;
    return document.stored === doc ? (document.storedStamp ?? null) : null;
  }

  private documentChanged(): void {
    const household = this.snap.household;
    if (!this.snap.user || !household) return;
    if (this.applying) return;
    if (!this.storedLater() && this.holdsOwn()) {
      this.options.memory.rememberLocal(household.id, this.options.document.current);
    }
    if (this.baseKnown) this.rememberBaseSoon();
    if (this.initial === "done") {
      if (this.pushTimer !== null) this.options.clock.clearTimeout(this.pushTimer);
      this.pushTimer = this.options.clock.setTimeout(() => {
        this.pushTimer = null;
        this.pushNow();
      }, pushDelayMs);
    }
    this.refresh();
  }

  private hasUnstoredChanges(): boolean {
    return !this.baseKnown || documentHash(this.options.document.current) !== documentHash(this.base);
  }

  /** Sends the local document now, unless a push is on its way (it answers first) or nothing is new. */
  private pushNow(): void {
    const { user, household } = this.snap;
    if (!user || !household || this.initial !== "done" || this.pushing || this.pulling) return;
    if (this.retryTimer !== null) {
      this.options.clock.clearTimeout(this.retryTimer);
      this.retryTimer = null;
    }
    if (!this.hasUnstoredChanges()) {
      this.refresh();
      return;
    }
    const doc = this.options.document.current;
    const hash = documentHash(doc);
    const generation = this.householdGeneration;
    this.pushing = true;
    this.ownPushes.add(hash);
    this.refresh();
    const answer = (result: StoreResult) => {
      if (!this.running || generation !== this.householdGeneration) return;
      this.pushing = false;
      if (result.kind === "stored") {
        // Its echo carries the version it was stored as and is known by that.
        this.ownPushes.delete(hash);
        this.problem = null;
        this.retryDelay = retryFirstMs;
        this.agree(doc, result.revision);
        const held = this.storedLater() ? this.options.document.stored : this.options.document.current;
        if (held === doc) this.options.memory.rememberLocal(household.id, doc, this.storedStampOf(doc));
        this.afterPush();
      } else if (result.kind === "conflict") {
        // Another write came first: take it in (the merge), then push again.
        this.ownPushes.delete(hash);
        this.problem = null;
        this.takeHeldThen(() => this.pullAgain());
      } else {
        this.failed(result.problem);
        this.takeHeldThen(() => {});
      }
      this.refresh();
      this.notifySettled();
    };
    this.options.backend
      .storeState(household.id, doc, this.revision)
      .then(answer, () => answer({ kind: "failed", problem: "server-unreachable" }));
  }

  private afterPush(): void {
    this.takeHeldThen(() => {
      if (this.pushTimer === null && this.hasUnstoredChanges()) this.pushNow();
    });
  }

  private takeHeldThen(next: () => void): void {
    this.takeHeld();
    if (!this.pushing && !this.pulling) next();
  }

  /** Pulls the stored document and merges it in. */
  private pullAgain(): void {
    const household = this.snap.household;
    if (!household || this.pulling || this.pushing) return;
    const generation = this.householdGeneration;
    this.pulling = true;
    this.refresh();
    const answer = (result: PullResult) => {
      if (!this.running || generation !== this.householdGeneration) return;
      this.pulling = false;
      if (result.kind === "found") {
        this.problem = null;
        this.takeIn({ state: this.sharing(result.state), revision: result.revision });
      } else if (result.kind === "unchanged") {
        this.problem = null;
      } else if (result.kind === "failed") {
        this.failed(result.problem);
      } else if (this.hasUnstoredChanges()) {
        this.revision = result.revision ?? null;
        this.baseKnown = false;
      }
      this.takeHeld();
      if (!this.pushing && !this.pulling && this.pushTimer === null && this.hasUnstoredChanges()) this.pushNow();
      this.refresh();
      this.notifySettled();
    };
    // A stored document of the version agreed on is not taken in (see `takeIn`): it need not come down.
    this.options.backend
      .pullState(household.id, this.revision ?? undefined)
      .then(answer, () => answer({ kind: "failed", problem: "server-unreachable" }));
  }

  /** A push or pull failed: say why, and try again after a growing pause (a refused size waits for a change). */
  private failed(problem: SyncProblem): void {
    this.problem = problem;
    this.refresh();
    if (problem === "too-large" || this.retryTimer !== null) return;
    const delay = this.retryDelay;
    this.retryDelay = Math.min(this.retryDelay * 2, retryLongestMs);
    this.retryTimer = this.options.clock.setTimeout(() => {
      this.retryTimer = null;
      const household = this.snap.household;
      if (!household) return;
      if (this.initial === "failed") this.runInitialSync(household);
      else if (this.hasUnstoredChanges()) this.pushNow();
      else this.pullAgain();
    }, delay);
  }

  private cancelBaseTimer(): void {
    if (this.baseTimer !== null) this.options.clock.clearTimeout(this.baseTimer);
    this.baseTimer = null;
  }

  private cancelTimers(): void {
    if (this.pushTimer !== null) this.options.clock.clearTimeout(this.pushTimer);
    this.pushTimer = null;
    if (this.retryTimer !== null) this.options.clock.clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  private notifySettled(): void {
    this.payOwedPull();
    for (const listener of [...this.settledListeners]) listener();
  }

  /** Works out `health` and `problem` from what is known now. */
  private refresh(): void {
    if (!this.snap.household) {
      this.set({ health: "synced", problem: null });
      return;
    }
    const online = (this.options.network ?? alwaysOnline).online();
    if (!online) {
      this.set({ health: "offline", problem: "no-network" });
      return;
    }
    if (this.problem !== null) {
      this.set({ health: "not-synced", problem: this.problem });
      return;
    }
    if (this.initial === "running" && !this.baseKnown) {
      this.set({ health: "syncing", problem: null });
      return;
    }
    if (this.channelUp === false) {
      this.set({ health: "not-synced", problem: "server-unreachable" });
      return;
    }
    const pending = this.pushing || this.pushTimer !== null || this.initial !== "done" || this.hasUnstoredChanges();
    this.set({ health: pending ? "syncing" : "synced", problem: null });
  }

  private set(change: Partial<SyncSnapshot>): void {
    const next = { ...this.snap, ...change };
    const same = (Object.keys(next) as Array<keyof SyncSnapshot>).every(
      (key) => next[key] === this.snap[key],
    );
    if (same) return;
    this.snap = next;
    for (const listener of [...this.listeners]) listener(next);
  }
}

// Keeps this device's copy of the family document in step with the household's stored document:
// finds the user's household, takes over (or seeds) the stored document when a household becomes
// current, pushes the whole document 600 ms after changes pause, and takes over every document that
// arrives, except within 1000 ms of its own timed push (the echo of that push).
//
// Beyond the plain last-writer-wins rules, three things keep local changes from being lost:
// - a push still waiting for its pause when the page goes away is sent at once with a request that
//   outlives the page (`pageHidden`);
// - a push that failed is sent again when the network comes back (`networkBack`) and with the next
//   change; a failed initial synchronisation, or a lookup that found nothing, is tried again then;
// - this device remembers a fingerprint of the last document it pulled, pushed or took over, and one
//   of its own document after every change; when the stored document at the next start is still
//   the one last seen, and the local document is the one this device last held (not, say, the
//   defaults after a local store that failed to load, also when edited before the pull answered),
//   the local document with the changes that never reached the backend is kept and pushed instead
//   of being replaced.

import type { AuthUser } from "./authUser";
import { documentHash } from "./documentHash";
import type { Household } from "./household";
import type { SyncMemory } from "./syncMemory";
import type { Clock, TimerHandle } from "./timers";
import type { UserSnapshot } from "./userWatcher";

export type SyncStatus = "signed-out" | "no-household" | "syncing" | "ready" | "error";

export const pushDelayMs = 600;
export const echoWindowMs = 1000;

export type PullResult =
  | { kind: "found"; state: unknown }
  | { kind: "none" }
  | { kind: "failed" };

/** The backend operations the sync runs on. */
export interface SyncBackend {
  /** The user's household, or null; never throws. */
  lookupHousehold(userId: string): Promise<Household | null>;
  /** Throws the error to show when leaving fails. */
  leaveHousehold(householdId: string, userId: string): Promise<void>;
  pullState(householdId: string): Promise<PullResult>;
  /** Resolves true when the backend stored the document. */
  pushState(householdId: string, state: unknown, userId: string): Promise<boolean>;
  /** Sends a push with a request that outlives the page; nobody learns how it ended. */
  pushStateOnExit(householdId: string, state: unknown, userId: string): void;
  subscribeHouseholdState(householdId: string, receive: (state: unknown) => void): () => void;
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
}

export interface SyncSnapshot {
  status: SyncStatus;
  user: AuthUser | null;
  loading: boolean;
  household: Household | null;
}

export interface HouseholdSyncOptions<D> {
  users: UserSource;
  document: SyncDocument<D>;
  backend: SyncBackend;
  clock: Clock;
  memory: SyncMemory;
  /** Turns a received or pulled document into one every screen can draw. */
  normalize(raw: unknown): D;
}

type InitialSync = "not-started" | "running" | "done" | "failed";

export class HouseholdSync<D> {
  private snap: SyncSnapshot = { status: "signed-out", user: null, loading: true, household: null };
  private readonly listeners = new Set<(snapshot: SyncSnapshot) => void>();
  private initial: InitialSync = "not-started";
  private lastPushAt = 0;
  private pushTimer: TimerHandle | null = null;
  private unsubscribeState: (() => void) | null = null;
  private stops: Array<() => void> = [];
  /** Bumped when the user changes or the setup card sets a household: older lookups are dropped. */
  private lookupGeneration = 0;
  /** Bumped whenever the current household changes: answers for an older one are dropped. */
  private householdGeneration = 0;
  /** Bumped with every push: only the latest push's outcome decides whether a retry is due. */
  private pushGeneration = 0;
  private retryDue = false;
  private running = false;
  /** The local document as it was when the sync started: the one loaded from the local store. */
  private startDocument: D | null = null;
  /** Whether that document is the one this device last held for the current household. */
  private startedFromOwn = false;

  constructor(private readonly options: HouseholdSyncOptions<D>) {}

  get current(): SyncSnapshot {
    return this.snap;
  }

  subscribe(listener: (snapshot: SyncSnapshot) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    const { users, document } = this.options;
    this.startDocument = document.current;
    this.stops.push(document.subscribe(() => this.documentChanged()));
    this.stops.push(users.subscribe((snapshot) => this.usersChanged(snapshot)));
    users.start();
    this.usersChanged(users.current);
  }

  stop(): void {
    if (!this.running) return;
    this.running = false;
    this.options.users.stop();
    for (const stop of this.stops) stop();
    this.stops = [];
    this.cancelPush();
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
    this.set({ household: null });
  }

  /** The page is going away: a push waiting for its pause (or a failed one) is sent at once. */
  pageHidden(): void {
    const { user, household } = this.snap;
    if (!user || !household || this.initial !== "done") return;
    if (this.pushTimer === null && !this.retryDue) return;
    this.cancelPush();
    this.lastPushAt = this.options.clock.now();
    this.options.backend.pushStateOnExit(household.id, this.options.document.current, user.id);
  }

  /**
   * The network is back: send a push that failed, try a failed initial synchronisation again, or
   * look again for the household of a user for whom none was found (a lookup that failed offline
   * reads as none).
   */
  networkBack(): void {
    const { user, household } = this.snap;
    if (!user) return;
    if (!household) {
      if (this.snap.status === "no-household") {
        this.lookupGeneration++;
        this.lookup(user.id);
      }
      return;
    }
    if (this.initial === "failed") {
      this.runInitialSync(household);
      return;
    }
    if (this.initial === "done" && this.retryDue && this.pushTimer === null) this.timedPush();
  }

  private usersChanged(next: UserSnapshot): void {
    const before = this.snap.user?.id ?? null;
    const after = next.user?.id ?? null;
    if (before === after) {
      this.set({ user: next.user, loading: next.loading });
      return;
    }
    this.lookupGeneration++;
    if (this.snap.household) this.dropHousehold(true);
    this.set({ user: next.user, loading: next.loading, household: null });
    if (after !== null) this.lookup(after);
  }

  private lookup(userId: string): void {
    const generation = this.lookupGeneration;
    const answered = (household: Household | null) => {
      if (!this.running || generation !== this.lookupGeneration) return;
      this.set({ status: household ? "ready" : "no-household" });
      if (household) this.becomeCurrent(household);
    };
    this.options.backend.lookupHousehold(userId).then(answered, () => answered(null));
  }

  private becomeCurrent(household: Household): void {
    this.householdGeneration++;
    const lastLocal = this.options.memory.lastLocal(household.id);
    this.startedFromOwn =
      lastLocal !== null && this.startDocument !== null && lastLocal === documentHash(this.startDocument);
    this.set({ household });
    this.runInitialSync(household);
    this.unsubscribeState = this.options.backend.subscribeHouseholdState(household.id, (state) =>
      this.received(household.id, state),
    );
  }

  /** Clears everything tied to the current household; the caller sets `household` to none. */
  private dropHousehold(forget: boolean): void {
    const household = this.snap.household;
    this.householdGeneration++;
    this.cancelPush();
    this.unsubscribeState?.();
    this.unsubscribeState = null;
    this.initial = "not-started";
    this.retryDue = false;
    if (forget && household) this.options.memory.forget(household.id);
  }

  private runInitialSync(household: Household): void {
    const generation = this.householdGeneration;
    this.initial = "running";
    this.set({ status: "syncing" });
    this.options.backend.pullState(household.id).then(
      (result) => {
        if (!this.running || generation !== this.householdGeneration) return;
        this.pulled(household, result);
      },
      () => {
        if (!this.running || generation !== this.householdGeneration) return;
        this.pulled(household, { kind: "failed" });
      },
    );
  }

  private pulled(household: Household, result: PullResult): void {
    const { document, memory, normalize } = this.options;
    if (result.kind === "failed") {
      this.initial = "failed";
      this.set({ status: "error" });
      return;
    }
    this.initial = "done";
    this.set({ status: "ready" });
    if (result.kind === "none") {
      // A household without a stored document gets this device's document as its first one.
      this.push(document.current);
      return;
    }
    const stored = normalize(result.state);
    const local = document.current;
    const localHash = documentHash(local);
    const unchangedSinceLastSeen = memory.lastKnown(household.id) === documentHash(result.state);
    const localIsOurs = this.startedFromOwn || memory.lastLocal(household.id) === localHash;
    if (unchangedSinceLastSeen && localIsOurs && localHash !== documentHash(stored)) {
      // Nobody wrote since this device last did; what differs locally never reached the backend.
      this.timedPush();
      return;
    }
    memory.remember(household.id, result.state);
    document.update(stored);
  }

  private received(householdId: string, state: unknown): void {
    if (!this.running || this.snap.household?.id !== householdId) return;
    if (this.options.clock.now() - this.lastPushAt < echoWindowMs) return;
    this.options.memory.remember(householdId, state);
    this.options.document.update(this.options.normalize(state));
  }

  private documentChanged(): void {
    if (!this.snap.user || !this.snap.household) return;
    // Until the household's document has been pulled, a change is this device's own only when the
    // document it was made on is (not, say, the defaults after a local store that failed to load).
    if (this.initial === "done" || this.startedFromOwn) {
      this.options.memory.rememberLocal(this.snap.household.id, this.options.document.current);
    }
    if (this.initial !== "done") return;
    this.cancelPush();
    this.pushTimer = this.options.clock.setTimeout(() => {
      this.pushTimer = null;
      this.timedPush();
    }, pushDelayMs);
  }

  private timedPush(): void {
    this.lastPushAt = this.options.clock.now();
    this.push(this.options.document.current);
  }

  private push(doc: D): void {
    const { user, household } = this.snap;
    if (!user || !household) return;
    const householdGeneration = this.householdGeneration;
    const pushGeneration = ++this.pushGeneration;
    this.retryDue = false;
    const settled = (stored: boolean) => {
      if (householdGeneration !== this.householdGeneration) return;
      if (stored) {
        this.options.memory.remember(household.id, doc);
        if (this.options.document.current === doc) this.options.memory.rememberLocal(household.id, doc);
      }
      if (pushGeneration === this.pushGeneration) this.retryDue = !stored;
    };
    this.options.backend.pushState(household.id, doc, user.id).then(settled, () => settled(false));
  }

  private cancelPush(): void {
    if (this.pushTimer !== null) this.options.clock.clearTimeout(this.pushTimer);
    this.pushTimer = null;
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

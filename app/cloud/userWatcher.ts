// Tells the application who is signed in: reads the stored session once, with a 6 s limit, and then
// follows every auth state change.

import type { AuthUser } from "./authUser";
import type { Clock, TimerHandle } from "./timers";

export const userWatchLimitMs = 6000;

/** The auth side as the watcher needs it. */
export interface AuthSource {
  /**
   * Asks the auth service for the current user. Resolves with the user, or null when the answer
   * holds none (no stored session, or the service answered with an error); rejects when no
   * answer came (the request could not be made).
   */
  currentUser(): Promise<AuthUser | null>;
  /** Reports every auth state change with its session's user, or null without a session. */
  onUserChange(listener: (user: AuthUser | null) => void): () => void;
}

export interface UserSnapshot {
  user: AuthUser | null;
  loading: boolean;
  /**
   * Whether `user` comes from an answer of the auth side (its reply or a state change), rather than
   * from not knowing yet or a request that got no answer (offline): only an answered "nobody"
   * means signed out.
   */
  answered?: boolean;
}

export class UserWatcher {
  private snapshot: UserSnapshot = { user: null, loading: true };
  private readonly listeners = new Set<(snapshot: UserSnapshot) => void>();
  private limitTimer: TimerHandle | null = null;
  private firstAnswerPending = false;
  private unsubscribe: (() => void) | null = null;
  private running = false;

  constructor(
    private readonly source: AuthSource | null,
    private readonly clock: Clock,
  ) {}

  get current(): UserSnapshot {
    return this.snapshot;
  }

  subscribe(listener: (snapshot: UserSnapshot) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    if (!this.source) {
      this.set({ user: null, loading: false });
      return;
    }
    this.firstAnswerPending = true;
    this.limitTimer = this.clock.setTimeout(() => {
      this.limitTimer = null;
      if (!this.firstAnswerPending) return;
      this.firstAnswerPending = false;
      this.set({ ...this.snapshot, loading: false });
    }, userWatchLimitMs);
    this.source.currentUser().then(
      (user) => {
        if (!this.takeFirstAnswer()) return;
        this.set({ user, loading: false, answered: true });
      },
      () => {
        if (!this.takeFirstAnswer()) return;
        this.set({ ...this.snapshot, loading: false });
      },
    );
    this.unsubscribe = this.source.onUserChange((user) => {
      if (!this.running) return;
      this.set({ ...this.snapshot, user, answered: true });
    });
  }

  stop(): void {
    this.running = false;
    this.firstAnswerPending = false;
    if (this.limitTimer !== null) this.clock.clearTimeout(this.limitTimer);
    this.limitTimer = null;
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  /** True for the first of answer, failure and time limit; later ones are ignored. */
  private takeFirstAnswer(): boolean {
    if (!this.running || !this.firstAnswerPending) return false;
    this.firstAnswerPending = false;
    if (this.limitTimer !== null) this.clock.clearTimeout(this.limitTimer);
    this.limitTimer = null;
    return true;
  }

  private set(next: UserSnapshot): void {
    const same =
      next.loading === this.snapshot.loading &&
      next.answered === this.snapshot.answered &&
      next.user?.id === this.snapshot.user?.id &&
      next.user?.email === this.snapshot.user?.email;
    if (same) return;
    this.snapshot = next;
    for (const listener of this.listeners) listener(next);
  }
}

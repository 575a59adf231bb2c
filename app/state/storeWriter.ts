// Writes the family document to the local store off the input's path: a change is written once the
// changes pause (a click's change after the frame it redraws, a slider's after the drag), at least
// once a second during a long run of changes, and at once when the page is hidden or goes away, so
// a reload or a closed window keeps it while a five-year document (3 MB of text, a write of 10 ms
// and more) never costs a frame per movement.

/** How long the changes must pause before the document is written. */
export const saveQuietMs = 100;
/** The longest a change waits for its write while changes keep coming. */
export const saveLatestMs = 1000;

export interface StoreWriterOptions<D> {
  /** Writes the document; true when the store took it. */
  save(doc: D): boolean;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  /** Milliseconds on a steady clock. */
  now(): number;
  /** Told whether the latest write failed, whenever that changes. */
  onFailedChange?(failed: boolean): void;
}

export class StoreWriter<D> {
  private pending: { doc: D } | null = null;
  /** When the oldest change not yet written was made. */
  private pendingSince = 0;
  private timer: unknown = null;
  private lastFailed = false;

  constructor(private readonly options: StoreWriterOptions<D>) {}

  get failed(): boolean {
    return this.lastFailed;
  }

  /** The document to write with the next write; earlier ones not yet written are dropped. */
  schedule(doc: D): void {
    const now = this.options.now();
    if (this.pending === null) this.pendingSince = now;
    this.pending = { doc };
    if (this.timer !== null) this.options.clearTimer(this.timer);
    const wait = Math.max(0, Math.min(saveQuietMs, this.pendingSince + saveLatestMs - now));
    this.timer = this.options.setTimer(() => {
      this.timer = null;
      this.flush();
    }, wait);
  }

  /** Writes what is waiting now. */
  flush(): void {
    if (this.timer !== null) this.options.clearTimer(this.timer);
    this.timer = null;
    const pending = this.pending;
    this.pending = null;
    if (!pending) return;
    const failed = !this.options.save(pending.doc);
    if (failed !== this.lastFailed) {
      this.lastFailed = failed;
      this.options.onFailedChange?.(failed);
    }
  }
}

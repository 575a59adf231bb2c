// Writes the family document to the local store once per burst of changes: a change is written
// within a frame of being made (and at once when the page is hidden or goes away), so a reload or a
// closed window keeps it, while a slider that changes the document on every movement writes it once
// per frame instead of once per movement.

/** How long a burst of changes may gather before the document is written: one frame. */
export const saveDelayMs = 16;

export interface StoreWriterOptions<D> {
  /** Writes the document; true when the store took it. */
  save(doc: D): boolean;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  /** Told whether the latest write failed, whenever that changes. */
  onFailedChange?(failed: boolean): void;
}

export class StoreWriter<D> {
  private pending: { doc: D } | null = null;
  private timer: unknown = null;
  private lastFailed = false;

  constructor(private readonly options: StoreWriterOptions<D>) {}

  get failed(): boolean {
    return this.lastFailed;
  }

  /** The document to write with the next write; earlier ones of the same burst are dropped. */
  schedule(doc: D): void {
    this.pending = { doc };
    if (this.timer === null) {
      this.timer = this.options.setTimer(() => {
        this.timer = null;
        this.flush();
      }, saveDelayMs);
    }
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

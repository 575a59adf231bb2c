// The one current family document and the one way to change it.
// `ScreenProps` (what every section screen receives) lives here too, so that a screen imports everything it
// needs about the document from app/state.
import { useEffect, useLayoutEffect, useState } from "preact/hooks";
import { loadStoredState, writeState } from "./store";
import { StoreWriter } from "./storeWriter";
import type { FamilyState } from "./types";

/** A whole new document, or a function from the current document to the next one. */
export type Change = FamilyState | ((doc: FamilyState) => FamilyState);
/** The change operation handed to every screen. */
export type Update = (change: Change) => void;

/** What every section screen receives. */
export interface ScreenProps {
  state: FamilyState;
  update: Update;
}

type Listener = (doc: FamilyState) => void;

/**
 * Holds the current document as an immutable value. `update` applies changes at once, in call order, each
 * function to the document the previous change produced, so several updates in one tick compose.
 */
export class StateHolder {
  private doc: FamilyState;
  private readonly listeners = new Set<Listener>();
  private readonly storedListeners = new Set<Listener>();
  private lastStored: FamilyState | null = null;
  private lastStoredStamp: () => string | null = () => null;

  /**
   * `stored`: the local store holds `initial` already (it was loaded from there as it stands), as the
   * text whose stamp `stamp` gives when known (worked out when asked).
   */
  constructor(initial: FamilyState, stored = false, stamp: () => string | null = () => null) {
    this.doc = initial;
    if (stored) {
      this.lastStored = initial;
      this.lastStoredStamp = stamp;
    }
  }

  get current(): FamilyState {
    return this.doc;
  }

  readonly update: Update = (change) => {
    const next = typeof change === "function" ? change(this.doc) : change;
    if (next === this.doc) return;
    this.doc = next;
    for (const listener of [...this.listeners]) listener(next);
  };

  /** Calls `listener` with every new document; returns the function that stops it. */
  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** The document the local store took last, or null before the first write. */
  get stored(): FamilyState | null {
    return this.lastStored;
  }

  /** The stamp (`textStamp`) of the text the local store took for `stored`, or null where not known. */
  get storedStamp(): string | null {
    return this.lastStoredStamp();
  }

  /** Calls `listener` with each document right after the local store took it. */
  subscribeStored(listener: Listener): () => void {
    this.storedListeners.add(listener);
    return () => this.storedListeners.delete(listener);
  }

  /** Told by the writer of the local store that it took `doc`, as the text whose stamp is `stamp`. */
  wasStored(doc: FamilyState, stamp: string | null = null): void {
    this.lastStored = doc;
    this.lastStoredStamp = () => stamp;
    for (const listener of [...this.storedListeners]) listener(doc);
  }
}

export interface HeldState {
  holder: StateHolder;
  state: FamilyState;
  update: Update;
  /** Whether the latest write to the local store failed (a full disk, the storage quota). */
  saveFailed: boolean;
}

/**
 * The page's holder: loads the document once, redraws on every change, saves after the first drawing
 * and then once the changes pause (see `StoreWriter`: never inside the input's task), and at once when the
 * page is hidden or goes away, so that a page closed or reloaded keeps the change.
 */
export function useStateHolder(storage?: Storage): HeldState {
  const [holder] = useState(() => {
    const loaded = loadStoredState(storage);
    performance.mark("kinnest:store-read");
    return new StateHolder(loaded.doc, loaded.asStored, loaded.stamp);
  });
  const [state, setState] = useState<FamilyState>(holder.current);
  const [saveFailed, setSaveFailed] = useState(false);
  useLayoutEffect(() => {
    const stop = holder.subscribe((doc) => setState(() => doc));
    // A change made before the subscription (during the first drawing) is picked up here.
    if (holder.current !== state) setState(() => holder.current);
    return stop;
  }, [holder]);
  useEffect(() => {
    const writer = new StoreWriter<FamilyState>({
      save: (doc) => {
        const stamp = writeState(doc, storage);
        if (stamp !== null) holder.wasStored(doc, stamp);
        return stamp !== null;
      },
      setTimer: (run, ms) => setTimeout(run, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      now: () => performance.now(),
      onFailedChange: setSaveFailed,
    });
    // The loaded document as loading completed it, written as a change is: after the first drawing,
    // which a large document's write and the sync's fingerprint of it (told of the write) would
    // otherwise hold back. A document loaded as it stands in the store is not written again: every
    // start would otherwise write the whole family out once more (a large document's text and the
    // text of each of its branches, kept for later writes).
    if (holder.stored !== holder.current) writer.schedule(holder.current);
    const stop = holder.subscribe((doc) => writer.schedule(doc));
    const flush = () => writer.flush();
    const hidden = () => {
      if (document.visibilityState === "hidden") writer.flush();
    };
    window.addEventListener("pagehide", flush);
    window.addEventListener("beforeunload", flush);
    // The desktop shell asks for this before it closes the window (it fires no pagehide then).
    window.addEventListener("kinnest-save-now", flush);
    document.addEventListener("visibilitychange", hidden);
    return () => {
      stop();
      window.removeEventListener("pagehide", flush);
      window.removeEventListener("beforeunload", flush);
      window.removeEventListener("kinnest-save-now", flush);
      document.removeEventListener("visibilitychange", hidden);
      writer.flush();
    };
  }, [holder]);
  return { holder, state, update: holder.update, saveFailed };
}

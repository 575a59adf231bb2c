// The one current family document and the one way to change it.
// `ScreenProps` (what every section screen receives) lives here too, so that a screen imports everything it
// needs about the document from app/state.
import { useEffect, useLayoutEffect, useState } from "preact/hooks";
import { loadState, saveState } from "./store";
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

  constructor(initial: FamilyState) {
    this.doc = initial;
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
}

export interface HeldState {
  holder: StateHolder;
  state: FamilyState;
  update: Update;
}

/**
 * The page's holder: loads the document once, redraws on every change, saves right after the first drawing
 * and then every new document the moment it becomes current, so that storage never lags behind memory
 * (a page closed or reloaded before the next drawing keeps the change).
 */
export function useStateHolder(storage?: Storage): HeldState {
  const [holder] = useState(() => new StateHolder(loadState(storage)));
  const [state, setState] = useState<FamilyState>(holder.current);
  useLayoutEffect(() => {
    const stop = holder.subscribe((doc) => setState(() => doc));
    // A change made before the subscription (during the first drawing) is picked up here.
    if (holder.current !== state) setState(() => holder.current);
    return stop;
  }, [holder]);
  useEffect(() => {
    saveState(holder.current, storage);
    return holder.subscribe((doc) => saveState(doc, storage));
  }, [holder]);
  return { holder, state, update: holder.update };
}

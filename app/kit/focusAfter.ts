// Focus placed on purpose after a change that takes away what had it: a removed row, a dialog whose
// opener went with the empty state it stood in. Without it, focus falls to the page body and a keyboard
// or a screen reader starts over from the top.
import type { RefObject } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { focusables } from "./dialogFocus";

function focusIsLost(): boolean {
  const active = document.activeElement;
  return !active || active === document.body || !active.isConnected;
}

/**
 * A function that, after the screen's next drawing, focuses what `find` returns, if focus was lost by
 * then; focus that went somewhere on purpose (back to a dialog's opener) is left there.
 */
export function useFocusWhenLost(): (find: () => HTMLElement | null | undefined) => void {
  const pending = useRef<(() => HTMLElement | null | undefined) | null>(null);
  const [, redraw] = useState(0);
  useLayoutEffect(() => {
    const find = pending.current;
    if (!find) return;
    pending.current = null;
    if (focusIsLost()) find()?.focus();
  });
  return (find) => {
    pending.current = find;
    redraw((n) => n + 1);
  };
}

/**
 * The first control of the row nearest to where row `index` was among the rows `selector` finds in
 * `root` (the one that took its place, else the last); null when no row is left.
 */
export function nearestRowControl(root: HTMLElement | null, selector: string, index: number): HTMLElement | null {
  const rows = root ? Array.from(root.querySelectorAll<HTMLElement>(selector)) : [];
  if (rows.length === 0) return null;
  const row = rows[Math.min(Math.max(index, 0), rows.length - 1)];
  return focusables(row)[0] ?? null;
}

/** Where the row whose `data-<key>` is `id` stands among the rows of that kind in `root`; -1 when absent. */
export function rowIndex(root: HTMLElement | null, key: string, id: string): number {
  const rows = root ? Array.from(root.querySelectorAll<HTMLElement>(`[data-${key}]`)) : [];
  return rows.findIndex((row) => row.getAttribute(`data-${key}`) === id);
}

export interface RowFocus {
  /** Call as the row whose `data-<key>` is `id` goes: focus moves to the nearest remaining row, else the add button. */
  removing: (id: string) => void;
  /** Call after a save closes an editor: the first record's editor was opened from an empty state that is gone. */
  saved: () => void;
}

/**
 * Focus after removals and saves for the rows marked `data-<key>` inside `page`, whose add button is
 * the one `add` finds. Focus that went somewhere on purpose (back to a dialog's opener) is left there.
 */
export function useRowFocus(page: RefObject<HTMLElement>, key: string, add = "[data-add]"): RowFocus {
  const focusWhenLost = useFocusWhenLost();
  const addButton = () => page.current?.querySelector<HTMLElement>(`${add}:not([disabled])`) ?? null;
  return {
    removing: (id) => {
      // The index among the rows as they are drawn now, before the change redraws them.
      const index = rowIndex(page.current, key, id);
      focusWhenLost(() => {
        // A row that cannot take focus (inside a closed disclosure) hands it on to the add button.
        const row = nearestRowControl(page.current, `[data-${key}]`, index);
        row?.focus();
        return row && document.activeElement === row ? row : addButton();
      });
    },
    saved: () => focusWhenLost(addButton),
  };
}

// Focus placed on purpose after a change that takes away what had it: a removed row, a dialog whose
// opener went with the empty state it stood in. Without it, focus falls to the page body and a keyboard
// or a screen reader starts over from the top.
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

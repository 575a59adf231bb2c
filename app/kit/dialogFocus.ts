// What every modal dialog of the page does with the keyboard and focus: the editors' dialogs, the narrow
// layout's drawer and its "More" sheet. While one is open, focus moves into it and stays there (Tab
// wraps), Escape closes the innermost one, the page behind does not scroll; on closing, focus returns to
// what had it before, unless the page placed it elsewhere meanwhile.
import { useLayoutEffect, useRef, type MutableRef } from "preact/hooks";
import { lockPageScroll } from "./scrollLock";

// Open dialogs, innermost last: Escape and Tab are for the innermost one only.
const openDialogs: HTMLElement[] = [];

const focusableSelector = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type='hidden'])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]:not([tabindex='-1'])",
].join(",");

/** The elements inside `root` that Tab stops at, in order. */
export function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(focusableSelector));
}

const innermostDialog = (): HTMLElement | undefined => openDialogs[openDialogs.length - 1];

/** Whether a dialog is open now (the frame leaves keys to it). */
export function isDialogOpen(): boolean {
  return openDialogs.length > 0;
}

export interface DialogFocusOptions {
  onClose: () => void;
  /** Where focus goes on opening: the first control inside this part (else the dialog itself); without
   * it, the dialog's first control. */
  firstFocusSelector?: string;
}

/**
 * Makes the element in `dialog` behave as a modal dialog from the moment it is in the page (a layout
 * effect: Preact runs plain effects after the next paint, and a key pressed before then was lost). Its
 * parent is the layer it stands on over the page, which takes the wheel and touch the page would.
 */
export function useDialogFocus(dialog: MutableRef<HTMLElement | null>, { onClose, firstFocusSelector }: DialogFocusOptions) {
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useLayoutEffect(() => {
    const element = dialog.current;
    if (!element) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    openDialogs.push(element);

    const part = firstFocusSelector ? element.querySelector<HTMLElement>(firstFocusSelector) : null;
    const first = (part ? focusables(part)[0] : focusables(element)[0]) ?? element;
    first.focus();
    // After the focus, which has laid the page out already: the lock reads where the page stands. The
    // dialog's parent is its layer over the page (the dimming layer).
    const unlock = lockPageScroll(element.parentElement ?? element, innermostDialog);

    const onKeyDown = (event: KeyboardEvent) => {
      if (openDialogs[openDialogs.length - 1] !== element) return;
      if (event.key === "Escape") {
        event.preventDefault();
        closeRef.current();
      } else if (event.key === "Tab") {
        keepFocusInside(element, event);
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      openDialogs.splice(openDialogs.indexOf(element), 1);
      unlock();
      // Back to the opener, unless focus was already placed somewhere that stays in the page.
      const active = document.activeElement;
      const lost = !active || active === document.body || element.contains(active) || !active.isConnected;
      if (lost && opener && opener.isConnected) opener.focus();
    };
  }, []);
}

function keepFocusInside(dialog: HTMLElement, event: KeyboardEvent) {
  const items = focusables(dialog);
  if (items.length === 0) {
    event.preventDefault();
    dialog.focus();
    return;
  }
  const first = items[0];
  const last = items[items.length - 1];
  const active = document.activeElement;
  const inside = active instanceof Node && dialog.contains(active);
  if (event.shiftKey && (active === first || !inside || active === dialog)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (active === last || !inside)) {
    event.preventDefault();
    first.focus();
  }
}

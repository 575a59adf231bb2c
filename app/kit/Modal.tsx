import type { ComponentChildren } from "preact";
import { createPortal } from "preact/compat";
import { useId, useLayoutEffect, useRef } from "preact/hooks";
import { Icon } from "./Icon";

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: ComponentChildren;
  children?: ComponentChildren;
  /** Elements of the footer row, right-aligned; usually "Cancel" and "Save". */
  footer?: ComponentChildren;
}

// Open dialogs, innermost last: Escape closes only the innermost one.
const openDialogs: HTMLElement[] = [];

// The page's scrolling is locked while any dialog is open and restored when the last one closes.
let lockCount = 0;
let savedOverflow = "";

function lockPageScroll(): () => void {
  const body = document.body;
  if (lockCount === 0) {
    savedOverflow = body.style.overflow;
    body.style.overflow = "hidden";
  }
  lockCount += 1;
  return () => {
    lockCount -= 1;
    if (lockCount === 0) body.style.overflow = savedOverflow;
  };
}

const focusableSelector = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type='hidden'])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]:not([tabindex='-1'])",
].join(",");

function focusables(dialog: HTMLElement): HTMLElement[] {
  return Array.from(dialog.querySelectorAll<HTMLElement>(focusableSelector));
}

/**
 * The dialog of every editor: a sheet at the bottom below 640 px, centred from 640 px. While open, Escape
 * calls `onClose`, the page behind does not scroll, and focus stays inside; on closing, focus returns to what
 * had it before. Pressing the dimming layer does nothing.
 */
export function Modal(props: ModalProps) {
  if (!props.open) return null;
  return createPortal(<OpenModal {...props} />, document.body);
}

function OpenModal({ onClose, title, children, footer }: ModalProps) {
  const dialog = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // A layout effect, so that Escape and Tab are handled from the moment the dialog is in the page:
  // Preact runs plain effects after the next paint, and a key pressed before then was lost.
  useLayoutEffect(() => {
    const element = dialog.current;
    if (!element) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    openDialogs.push(element);
    const unlock = lockPageScroll();

    // Focus the first control of the body if there is one, else the dialog itself.
    const body = element.querySelector<HTMLElement>("[data-modal-body]");
    const first = (body && focusables(body)[0]) ?? element;
    first.focus();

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
      if (opener && opener.isConnected) opener.focus();
    };
  }, []);

  return (
    <div class="fade-in fixed inset-0 z-50 flex items-end justify-center bg-slate-900/40 sm:items-center">
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        class="flex max-h-[92vh] w-full flex-col rounded-t-2xl bg-white shadow-large outline-none sm:m-4 sm:max-w-lg sm:rounded-2xl"
        data-modal
      >
        <div class="flex items-center justify-between gap-3 border-b border-slate-100 px-5 py-4">
          <h2 id={titleId} class="min-w-0 font-semibold text-slate-900">
            {title}
          </h2>
          <button
            type="button"
            aria-label="Close"
            onClick={() => closeRef.current()}
            class="rounded-lg p-1 text-slate-500 hover:bg-slate-100 focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-600"
          >
            <Icon name="x" size={20} />
          </button>
        </div>
        <div data-modal-body class="thin-scroll min-h-0 flex-1 overflow-y-auto px-5 py-4">
          {children}
        </div>
        {footer && (
          <div class="flex items-center justify-end gap-2 rounded-b-none border-t border-slate-100 bg-slate-50/60 px-5 py-3 sm:rounded-b-2xl">
            {footer}
          </div>
        )}
      </div>
    </div>
  );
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

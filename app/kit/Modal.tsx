import type { ComponentChildren } from "preact";
import { useRef } from "preact/hooks";
import { useDialogFocus } from "./dialogFocus";
import { Icon } from "./Icon";
import { InBody } from "./InBody";
import { useUniqueId } from "./uniqueId";

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  title: ComponentChildren;
  children?: ComponentChildren;
  /** Elements of the footer row, right-aligned; usually "Cancel" and "Save". */
  footer?: ComponentChildren;
}

/**
 * The dialog of every editor: a sheet at the bottom below 640 px, centred from 640 px. While open, Escape
 * calls `onClose`, the page behind does not scroll, and focus stays inside; on closing, focus returns to what
 * had it before. Pressing the dimming layer does nothing.
 */
export function Modal(props: ModalProps) {
  if (!props.open) return null;
  return (
    <InBody>
      <OpenModal {...props} />
    </InBody>
  );
}

function OpenModal({ onClose, title, children, footer }: ModalProps) {
  const dialog = useRef<HTMLDivElement>(null);
  const titleId = useUniqueId();
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useDialogFocus(dialog, { onClose: () => closeRef.current(), firstFocusSelector: "[data-modal-body]" });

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
        <div data-modal-body class="thin-scroll min-h-0 flex-1 overflow-y-auto overscroll-contain px-5 py-4">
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

// Pieces the rows of the reminders, chores and shopping lists share.
import type { ComponentChildren } from "preact";
import { Icon, IconButton, cx } from "../kit";

export interface TickButtonProps {
  /** What the button does: "Mark done", "Unmark", "Toggle chore" ... */
  label: string;
  /** What it acts on, for its name: "Mark done Dentist". */
  target?: string;
  ticked: boolean;
  onClick: () => void;
  /** Round for reminders and shopping, square for chores. */
  shape?: "round" | "square";
}

/** The button that ticks a row off: empty, or filled green with a check mark. */
export function TickButton({ label, target, ticked, onClick, shape = "round" }: TickButtonProps) {
  const name = typeof target === "string" && target.trim() !== "" ? `${label} ${target.trim()}` : label;
  return (
    <button
      type="button"
      aria-label={name}
      title={name}
      aria-pressed={ticked}
      onClick={onClick}
      class={cx(
        "flex h-6 w-6 shrink-0 items-center justify-center border-2 transition-colors",
        "focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-400 focus-visible:ring-offset-1",
        shape === "round" ? "rounded-full" : "rounded-md",
        ticked
          ? "border-emerald-500 bg-emerald-500 text-white"
          : "border-slate-300 bg-white text-transparent hover:border-emerald-500",
      )}
    >
      {ticked && <Icon name="check" size={14} />}
    </button>
  );
}

/**
 * Buttons shown while the pointer is over the row (or focus is in it; always on touch screens). Their
 * icons are drawn right after the list's first painting, which nobody sees them in.
 */
export function HoverActions({ children }: { children: ComponentChildren }) {
  return (
    <div class="flex shrink-0 gap-0.5 opacity-0 transition-opacity group-hover:opacity-100 group-focus-within:opacity-100 pointer-coarse:opacity-100">
      {children}
    </div>
  );
}

/** `target` is what the button acts on, for its name: "Edit Dishes". */
export function EditButton({ onClick, target }: { onClick: () => void; target?: string }) {
  return <IconButton label="Edit" target={target} icon="pencil" size="compact" iconAfterPaint onClick={onClick} />;
}

export function RemoveButton({ onClick, target }: { onClick: () => void; target?: string }) {
  return (
    <IconButton label="Remove" target={target} icon="trash" tone="danger" size="compact" iconAfterPaint onClick={onClick} />
  );
}

/** A heading between the blocks of a screen. */
export function BlockHeading({ children }: { children: ComponentChildren }) {
  return <h2 class="mb-2 mt-6 text-sm font-semibold uppercase tracking-wide text-slate-600">{children}</h2>;
}

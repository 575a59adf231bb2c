import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { useUniqueId } from "./uniqueId";

export interface FieldProps {
  label: ComponentChildren;
  hint?: ComponentChildren;
  children?: ComponentChildren;
}

const controlSelector = "input, select, textarea, button, [tabindex]:not([tabindex='-1'])";

function firstControl(block: HTMLElement | null): HTMLElement | null {
  return block?.querySelector<HTMLElement>(controlSelector) ?? null;
}

/**
 * A caption above one control, with an optional hint below. Pressing the caption focuses the control;
 * it never presses it (a row of choice buttons stays as it is).
 */
export function Field({ label, hint, children }: FieldProps) {
  const labelId = useUniqueId();
  const block = useRef<HTMLDivElement>(null);

  // Name the control by its caption for assistive technology, unless it is named already.
  useLayoutEffect(() => {
    const control = firstControl(block.current);
    if (!control || control.tagName === "BUTTON") return;
    if (!control.hasAttribute("aria-label") && !control.hasAttribute("aria-labelledby")) {
      control.setAttribute("aria-labelledby", labelId);
    }
  });

  return (
    <div ref={block} class="mb-3 last:mb-0">
      <label
        id={labelId}
        class="mb-1.5 block cursor-default text-xs font-semibold uppercase tracking-wide text-slate-500"
        onClick={() => firstControl(block.current)?.focus()}
      >
        {label}
      </label>
      {children}
      {hint && <p class="mt-1 text-xs text-slate-500">{hint}</p>}
    </div>
  );
}

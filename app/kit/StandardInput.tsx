import type { JSX } from "preact";
import { cx } from "./cx";

/** The look of every text box, number box, date box, drop-down list and multi-line text box. */
export const standardInputClass =
  "block w-full rounded-xl border border-slate-200 bg-white px-3 py-2.5 text-sm text-slate-900 " +
  "placeholder:text-slate-500 outline-none transition-shadow " +
  "focus:border-brand-600 focus:outline-none focus:ring-1 focus:ring-brand-600";

type WithClass<T> = T & { class?: string };

/** A text, number or date box with the standard look. */
export function StandardInput({
  class: extra,
  ...rest
}: WithClass<JSX.InputHTMLAttributes<HTMLInputElement>>) {
  return <input type="text" {...rest} class={cx(standardInputClass, extra)} />;
}

/** A drop-down list with the standard look. */
export function StandardSelect({
  class: extra,
  ...rest
}: WithClass<JSX.SelectHTMLAttributes<HTMLSelectElement>>) {
  return <select {...rest} class={cx(standardInputClass, extra)} />;
}

/** A multi-line text box with the standard look. */
export function StandardTextArea({
  class: extra,
  ...rest
}: WithClass<JSX.TextareaHTMLAttributes<HTMLTextAreaElement>>) {
  return <textarea rows={3} {...rest} class={cx(standardInputClass, "resize-y", extra)} />;
}

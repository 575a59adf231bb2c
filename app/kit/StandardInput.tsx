import type { JSX } from "preact";
import { cx } from "./cx";
import { DateInput, type TypedValueEvent } from "./DateInput";
import { DateTimeInput } from "./DateTimeInput";
import { Icon } from "./Icon";
import { TimeInput } from "./TimeInput";

/** The look of every text box, number box, date box, drop-down list and multi-line text box. */
export const standardInputClass =
  "block w-full rounded-xl border border-slate-200 bg-white px-3 py-2.5 text-sm text-slate-900 " +
  "placeholder:text-slate-500 outline-none transition-shadow " +
  "focus:border-brand-600 focus:outline-none focus:ring-1 focus:ring-brand-600";

type WithClass<T> = T & { class?: string };
type InputProps = WithClass<JSX.InputHTMLAttributes<HTMLInputElement>>;

/**
 * A text, number, date, time or date-and-time box with the standard look. Date and time boxes are the kit's own
 * (typed digits, a calendar, the cards' time form): their `onInput` and `onChange` receive the stored
 * form of the value as `currentTarget.value`, and only once it is complete. They are text boxes marked
 * `data-kind="date"` / `data-kind="time"` (tests find them with `input[data-kind=date]`); a date and time
 * is a pair of them inside `[data-kind=datetime]`.
 */
export function StandardInput({ class: extra, ...rest }: InputProps) {
  if (rest.type === "date" || rest.type === "time" || rest.type === "datetime-local") {
    const { type, value, onInput, onChange, ...others } = rest;
    const forward = (handler: unknown) =>
      typeof handler === "function"
        ? (event: TypedValueEvent) => (handler as (e: TypedValueEvent) => void)(event)
        : undefined;
    const shared = {
      ...(others as Omit<InputProps, "type" | "value" | "onInput" | "onChange">),
      class: extra,
      value: typeof value === "string" ? value : "",
      onInput: forward(onInput),
      onChange: forward(onChange),
    };
    if (type === "date") return <DateInput {...shared} />;
    if (type === "time") return <TimeInput {...shared} />;
    return <DateTimeInput {...shared} />;
  }
  return <input type="text" {...rest} class={cx(standardInputClass, extra)} />;
}

/** A drop-down list with the standard look: the text boxes' height and border and the kit's chevron. */
export function StandardSelect({
  class: extra,
  ...rest
}: WithClass<JSX.SelectHTMLAttributes<HTMLSelectElement>>) {
  return (
    <div class="relative">
      <select {...rest} class={cx(standardInputClass, "appearance-none pr-9", extra)} />
      <Icon
        name="chevron"
        size={16}
        class="pointer-events-none absolute right-3 top-1/2 -translate-y-1/2 rotate-90 text-slate-500"
      />
    </div>
  );
}

/** A multi-line text box with the standard look. */
export function StandardTextArea({
  class: extra,
  ...rest
}: WithClass<JSX.TextareaHTMLAttributes<HTMLTextAreaElement>>) {
  return <textarea rows={3} {...rest} class={cx(standardInputClass, "resize-y", extra)} />;
}

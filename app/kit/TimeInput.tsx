import type { JSX } from "preact";
import { useLayoutEffect, useState } from "preact/hooks";
import { cx } from "./cx";
import type { TypedValueEvent } from "./DateInput";
import { standardInputClass } from "./StandardInput";
import { readTypedTime, showTypedTime } from "./typedValues";

export interface TimeInputProps
  extends Omit<JSX.InputHTMLAttributes<HTMLInputElement>, "value" | "onInput" | "onChange" | "type"> {
  value?: string | null;
  /** Called with HH:MM whenever the typed text names a time, and with "" when emptied. */
  onInput?: (event: TypedValueEvent) => void;
  onChange?: (event: TypedValueEvent) => void;
}

/**
 * A time box in the cards' own form: it shows "6:30 pm" and takes "6:30 pm", "630p", "18:30" or
 * "1830". Leaving the box writes the time in the cards' form, or puts back the last time when the text
 * names none.
 */
export function TimeInput({ value, onInput, onChange, class: extra, ...rest }: TimeInputProps) {
  const stored = typeof value === "string" ? value : "";
  const [text, setText] = useState(showTypedTime(stored));

  useLayoutEffect(() => {
    if (readTypedTime(text) !== stored) setText(showTypedTime(stored));
  }, [stored]);

  return (
    <input
      {...rest}
      type="text"
      data-kind="time"
      autoComplete="off"
      placeholder="e.g. 6:30 pm"
      value={text}
      class={cx(standardInputClass, "tabular-nums", extra as string | undefined)}
      onInput={(e) => {
        const typed = e.currentTarget.value;
        setText(typed);
        const read = readTypedTime(typed);
        if (read !== null && read !== stored) {
          onInput?.({ currentTarget: { value: read } });
          onChange?.({ currentTarget: { value: read } });
        }
      }}
      onBlur={(e) => setText(showTypedTime(readTypedTime(e.currentTarget.value) ?? stored))}
    />
  );
}

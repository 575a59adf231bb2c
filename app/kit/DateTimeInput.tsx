import type { JSX } from "preact";
import { useLayoutEffect, useState } from "preact/hooks";
import { DateInput, type TypedValueEvent } from "./DateInput";
import { TimeInput } from "./TimeInput";

export interface DateTimeInputProps
  extends Omit<JSX.InputHTMLAttributes<HTMLInputElement>, "value" | "onInput" | "onChange" | "type"> {
  /** A local date and time, "YYYY-MM-DDTHH:MM", or "". */
  value?: string | null;
  /** Called with "YYYY-MM-DDTHH:MM" once both parts are complete, and with "" while either is empty. */
  onInput?: (event: TypedValueEvent) => void;
  onChange?: (event: TypedValueEvent) => void;
}

function split(value: string): { date: string; time: string } {
  const match = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2})/.exec(value);
  return match ? { date: match[1], time: match[2] } : { date: "", time: "" };
}

/** A date box and a time box side by side for one local moment, each as the kit draws it. */
export function DateTimeInput({ value, onInput, onChange, class: extra, ...rest }: DateTimeInputProps) {
  const stored = typeof value === "string" ? value : "";
  const [parts, setParts] = useState(() => split(stored));

  const joined = (p: { date: string; time: string }) => (p.date && p.time ? `${p.date}T${p.time}` : "");

  // A value set from outside replaces both parts; the half of a moment kept while the other is
  // being typed again stays.
  useLayoutEffect(() => {
    if (joined(parts) !== stored) setParts(split(stored));
  }, [stored]);

  const change = (next: { date: string; time: string }) => {
    setParts(next);
    const value = joined(next);
    if (value === stored) return;
    onInput?.({ currentTarget: { value } });
    onChange?.({ currentTarget: { value } });
  };

  return (
    // Side by side where there is room for both, the time under the date in a narrow column.
    <div class="flex flex-wrap gap-2" data-kind="datetime">
      <div class="min-w-[9.5rem] flex-[3]">
        <DateInput
          {...rest}
          class={extra as string | undefined}
          value={parts.date}
          onInput={(e) => change({ ...parts, date: e.currentTarget.value })}
        />
      </div>
      <div class="min-w-[6.5rem] flex-[2]">
        <TimeInput
          aria-label="Time"
          disabled={rest.disabled}
          value={parts.time}
          onInput={(e) => change({ ...parts, time: e.currentTarget.value })}
        />
      </div>
    </div>
  );
}

import type { JSX } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { daysInMonth, formatDateKey, localDateKey, parseDateKey } from "../state/dates";
import { cx } from "./cx";
import { Icon } from "./Icon";
import { standardInputClass } from "./StandardInput";
import { readTypedDate } from "./typedValues";
import { useUniqueId } from "./uniqueId";

/** What the kit's date and time boxes hand to `onInput`/`onChange`: the stored form of the value. */
export interface TypedValueEvent {
  currentTarget: { value: string };
}

export interface DateInputProps
  extends Omit<JSX.InputHTMLAttributes<HTMLInputElement>, "value" | "onInput" | "onChange" | "type"> {
  value?: string | null;
  /** Called with YYYY-MM-DD once the typed date is complete and real, and with "" when emptied. */
  onInput?: (event: TypedValueEvent) => void;
  onChange?: (event: TypedValueEvent) => void;
}

// The calendar's month names, in English like the rest of its texts. Written out rather than asked of
// Intl at load: building the twelve formatters cost about 10 ms of every start.
const monthNames = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];
const weekdayHeads = ["Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"];

/**
 * A date box that takes typed digits ("19850412" is 12 April 1985) and has a calendar to pick from.
 * The box shows YYYY-MM-DD; an empty box is empty. A half-typed date is not stored: leaving the box
 * puts back the last complete one.
 */
export function DateInput({ value, onInput, onChange, class: extra, disabled, ...rest }: DateInputProps) {
  const stored = typeof value === "string" ? value : "";
  const [text, setText] = useState(stored);
  const [picking, setPicking] = useState(false);
  const box = useRef<HTMLInputElement>(null);
  const wrapper = useRef<HTMLDivElement>(null);

  // A value set from outside (another record opened) replaces what the box shows.
  useLayoutEffect(() => {
    if (readTypedDate(text).value !== stored) setText(stored);
  }, [stored]);

  const emit = (next: string) => {
    onInput?.({ currentTarget: { value: next } });
    onChange?.({ currentTarget: { value: next } });
  };

  const type = (typed: string) => {
    const read = readTypedDate(typed);
    setText(read.text);
    // Keep the caret at the end while separators are put in.
    if (box.current && box.current.value !== read.text) box.current.value = read.text;
    if (read.value !== null && read.value !== stored) emit(read.value);
  };

  return (
    <div ref={wrapper} class="relative">
      <input
        {...rest}
        ref={box}
        type="text"
        data-kind="date"
        inputMode="numeric"
        autoComplete="off"
        placeholder="YYYY-MM-DD"
        maxLength={10}
        disabled={disabled}
        value={text}
        class={cx(standardInputClass, "pr-10 tabular-nums", extra as string | undefined)}
        onInput={(e) => type(e.currentTarget.value)}
        onBlur={(e) => {
          if (readTypedDate(e.currentTarget.value).value === null) setText(stored);
        }}
      />
      <button
        type="button"
        aria-label="Choose from a calendar"
        title="Choose from a calendar"
        aria-expanded={picking}
        disabled={disabled}
        class="absolute inset-y-0 right-1 my-1 flex w-8 items-center justify-center rounded-lg text-slate-500 hover:bg-slate-100 focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-500"
        onClick={() => setPicking(!picking)}
      >
        <Icon name="calendar" size={16} />
      </button>
      {picking && (
        <DatePicker
          value={stored}
          onPick={(day) => {
            setText(day);
            if (day !== stored) emit(day);
            setPicking(false);
            box.current?.focus();
          }}
          onClose={() => {
            setPicking(false);
            box.current?.focus();
          }}
          container={wrapper}
        />
      )}
    </div>
  );
}

interface DatePickerProps {
  value: string;
  onPick: (day: string) => void;
  onClose: () => void;
  container: { current: HTMLDivElement | null };
}

/** The calendar under a date box: a month of days, with the month and year chosen from lists. */
function DatePicker({ value, onPick, onClose, container }: DatePickerProps) {
  const start = parseDateKey(value) ?? parseDateKey(localDateKey())!;
  const [view, setView] = useState({ year: start.year, month: start.month });
  const panel = useRef<HTMLDivElement>(null);
  const monthList = useRef<HTMLSelectElement>(null);
  const yearList = useRef<HTMLSelectElement>(null);
  const labelId = useUniqueId();
  const today = localDateKey();

  // The lists show the month in view; set once their options are in (a value given before them is lost).
  useLayoutEffect(() => {
    if (monthList.current) monthList.current.value = String(view.month);
    if (yearList.current) yearList.current.value = String(view.year);
  }, [view]);

  useLayoutEffect(() => {
    const chosen = panel.current?.querySelector<HTMLElement>("[aria-pressed=true]");
    (chosen ?? panel.current?.querySelector<HTMLElement>("select"))?.focus();
  }, []);

  // A press outside the box and its calendar closes the calendar.
  useEffect(() => {
    const away = (event: MouseEvent) => {
      if (container.current && !container.current.contains(event.target as Node)) onClose();
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [onClose, container]);

  const step = (months: number) => {
    const index = view.year * 12 + (view.month - 1) + months;
    setView({ year: Math.floor(index / 12), month: (index % 12) + 1 });
  };
  const first = new Date(view.year, view.month - 1, 1).getDay();
  const lead = (first + 6) % 7; // Monday first
  const count = daysInMonth(view.year, view.month);
  const thisYear = Number(today.slice(0, 4));
  const years: number[] = [];
  for (let y = Math.max(thisYear + 20, view.year); y >= Math.min(1900, view.year); y -= 1) years.push(y);

  const selectClass =
    "rounded-lg border border-slate-200 bg-white px-2 py-1 text-sm text-slate-900 focus:outline-none focus:ring-2 focus:ring-brand-500";
  return (
    <div
      ref={panel}
      role="dialog"
      aria-labelledby={labelId}
      class="absolute right-0 z-10 mt-1 w-72 rounded-xl border border-slate-200 bg-white p-3 shadow-large"
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          // The calendar closes; the editor's dialog behind it stays open.
          event.stopPropagation();
          event.preventDefault();
          onClose();
        }
      }}
    >
      <span id={labelId} class="sr-only">
        Choose a date
      </span>
      <div class="mb-2 flex items-center gap-1">
        <button type="button" aria-label="Previous month" class="rounded-md p-1 text-slate-600 hover:bg-slate-100" onClick={() => step(-1)}>
          <Icon name="chevron" size={16} class="rotate-180" />
        </button>
        <select
          ref={monthList}
          aria-label="Month"
          class={cx(selectClass, "min-w-0 flex-1")}
          onChange={(e) => setView({ ...view, month: Number(e.currentTarget.value) })}
        >
          {monthNames.map((name, i) => (
            <option key={name} value={i + 1}>
              {name}
            </option>
          ))}
        </select>
        <select
          ref={yearList}
          aria-label="Year"
          class={selectClass}
          onChange={(e) => setView({ ...view, year: Number(e.currentTarget.value) })}
        >
          {years.map((y) => (
            <option key={y} value={y}>
              {y}
            </option>
          ))}
        </select>
        <button type="button" aria-label="Next month" class="rounded-md p-1 text-slate-600 hover:bg-slate-100" onClick={() => step(1)}>
          <Icon name="chevron" size={16} />
        </button>
      </div>
      <div class="grid grid-cols-7 gap-0.5 text-center text-xs">
        {weekdayHeads.map((head) => (
          <span key={head} class="py-1 font-semibold text-slate-600" aria-hidden="true">
            {head}
          </span>
        ))}
        {Array.from({ length: lead }, (_, i) => (
          <span key={`lead-${i}`} />
        ))}
        {Array.from({ length: count }, (_, i) => {
          const day = formatDateKey({ year: view.year, month: view.month, day: i + 1 });
          const chosen = day === value;
          return (
            <button
              key={day}
              type="button"
              aria-label={`${i + 1} ${monthNames[view.month - 1]} ${view.year}`}
              aria-pressed={chosen}
              class={cx(
                "rounded-md py-1.5 text-sm tabular-nums focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-500",
                chosen ? "bg-brand-600 text-white" : "text-slate-800 hover:bg-slate-100",
                day === today && !chosen && "font-bold text-brand-700",
              )}
              onClick={() => onPick(day)}
            >
              {i + 1}
            </button>
          );
        })}
      </div>
    </div>
  );
}

import { useMemo, useState } from "preact/hooks";
import { localDateKey, localMidnight } from "../state/dates";
import { formatDate, formatMonthYear } from "../state/format";
import type { DateText, Feed } from "../state/types";
import type { SectionProps } from "../kit/section";
import {
  allCalendarKinds,
  calendarItems,
  calendarKinds,
  inMonth,
  monthCount,
  monthGrid,
  shiftMonth,
  shortTime,
  storedEvents,
  type CalendarDays,
  type CalendarItem,
  type CalendarKindId,
} from "./calendar";
import { DayPanel } from "./DayPanel";
import { FeedsDialog } from "./FeedsDialog";
import { feedColor } from "./feeds";
import { Button, Card, EmptyState, Icon, PageHeader, colorChipStyle, cx } from "../kit";

export type CalendarScreenProps = Pick<SectionProps, "state" | "update" | "setRoute">;

const weekHeads = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

/** The grey of a switched-off filter's dot. */
const offDot = "#cbd5e1";

/** The month's full name and year in the user's locale: "December 2026". */
function monthTitle(anchor: DateText): string {
  const first = localMidnight(anchor.slice(0, 8) + "01");
  return formatMonthYear(first);
}

/** Six weeks of every dated record of the family, filtered by kind, with a panel per day. */
export function CalendarScreen({ state, update, setRoute }: CalendarScreenProps) {
  const [anchor, setAnchor] = useState<DateText>(() => localDateKey(new Date()));
  const [selected, setSelected] = useState<DateText | null>(null);
  const [enabled, setEnabled] = useState<ReadonlySet<CalendarKindId>>(allCalendarKinds);
  const [feedsOpen, setFeedsOpen] = useState(false);

  const grid = useMemo(() => monthGrid(anchor), [anchor]);
  const byDay = useMemo(() => calendarItems(state, grid, enabled), [state, grid, enabled]);
  const count = monthCount(byDay, anchor);
  const today = localDateKey(new Date());

  const toggle = (kind: CalendarKindId) =>
    setEnabled((current) => {
      const next = new Set(current);
      if (next.has(kind)) next.delete(kind);
      else next.add(kind);
      return next;
    });

  return (
    <div>
      <PageHeader
        icon="calendar"
        title="Calendar"
        subtitle={`Everything happening in ${monthTitle(anchor)}`}
        action={
          <>
            <Button variant="neutral" icon="plus" onClick={() => setFeedsOpen(true)}>
              Import feed
            </Button>
            <div class="inline-flex items-center gap-1">
              <Button variant="neutral" aria-label="Previous month" onClick={() => setAnchor(shiftMonth(anchor, -1))}>
                <Icon name="chevron" class="rotate-180" />
              </Button>
              <Button variant="neutral" onClick={() => setAnchor(localDateKey(new Date()))}>
                Today
              </Button>
              <Button variant="neutral" aria-label="Next month" onClick={() => setAnchor(shiftMonth(anchor, 1))}>
                <Icon name="chevron" />
              </Button>
            </div>
          </>
        }
      />

      <div class="mb-4 flex flex-wrap items-center gap-2">
        <div class="flex flex-wrap gap-2" role="group" aria-label="Show">
          {calendarKinds.map((kind) => {
            const on = enabled.has(kind.id);
            return (
              <button
                key={kind.id}
                type="button"
                aria-pressed={on}
                onClick={() => toggle(kind.id)}
                class={cx(
                  "inline-flex items-center gap-2 rounded-full border px-3 py-1.5 text-xs font-medium transition-colors",
                  "focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-600",
                  on
                    ? "border-slate-200 bg-white text-slate-700 shadow-soft hover:bg-slate-50"
                    : "border-transparent bg-slate-100 text-slate-600 hover:bg-slate-200",
                )}
              >
                <span class="h-2.5 w-2.5 rounded-full" style={{ backgroundColor: on ? kind.color : offDot }} />
                {kind.filterLabel}
              </button>
            );
          })}
        </div>
        <p class="ml-auto text-sm text-slate-600" data-month-count>
          {count} events this month
        </p>
      </div>

      <MonthGrid grid={grid} byDay={byDay} anchor={anchor} today={today} onSelect={setSelected} />

      {count === 0 && (
        <div class="mt-4">
          <EmptyState
            icon="calendar"
            title="No events this month"
            body="Add an activity, reminder, homework due date or goal target to see it on the calendar."
          />
        </div>
      )}

      {state.feeds.length > 0 && <ImportedCalendars feeds={state.feeds} onManage={() => setFeedsOpen(true)} />}

      {/* Always mounted, so what was typed into it stays while the calendar is shown. */}
      <FeedsDialog open={feedsOpen} onClose={() => setFeedsOpen(false)} state={state} update={update} />

      <DayPanel
        day={selected}
        items={selected === null ? [] : (byDay.get(selected) ?? [])}
        onClose={() => setSelected(null)}
        onGo={(section) => {
          setSelected(null);
          setRoute(section);
        }}
      />
    </div>
  );
}

interface MonthGridProps {
  grid: readonly DateText[];
  byDay: CalendarDays;
  anchor: DateText;
  today: DateText;
  onSelect: (day: DateText) => void;
}

function MonthGrid({ grid, byDay, anchor, today, onSelect }: MonthGridProps) {
  return (
    <Card class="overflow-hidden">
      <div class="grid grid-cols-7 border-b border-slate-100 bg-slate-50/60">
        {weekHeads.map((head) => (
          <div key={head} class="py-2 text-center text-[11px] font-semibold uppercase tracking-wide text-slate-500">
            {head}
          </div>
        ))}
      </div>
      <div class="grid grid-cols-7 gap-px bg-slate-100">
        {grid.map((day) => (
          <DayCell
            key={day}
            day={day}
            items={byDay.get(day) ?? []}
            outside={!inMonth(day, anchor)}
            isToday={day === today}
            onSelect={() => onSelect(day)}
          />
        ))}
      </div>
    </Card>
  );
}

interface DayCellProps {
  day: DateText;
  items: readonly CalendarItem[];
  outside: boolean;
  isToday: boolean;
  onSelect: () => void;
}

function DayCell({ day, items, outside, isToday, onSelect }: DayCellProps) {
  const dayNumber = Number(day.slice(8, 10));
  return (
    <button
      type="button"
      onClick={onSelect}
      data-day={day}
      data-outside={outside || undefined}
      data-today={isToday || undefined}
      class={cx(
        "flex min-h-16 min-w-0 flex-col items-stretch gap-1 p-1.5 text-left transition-colors sm:min-h-28",
        "focus:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-brand-600",
        outside ? "bg-slate-50 text-slate-500 hover:bg-slate-100" : "bg-white text-slate-700 hover:bg-brand-50/40",
        isToday && "relative z-[1] rounded-md border-2 border-brand-500 ring-2 ring-brand-200",
      )}
    >
      {/* The name starts with the whole date and the count; the visible texts follow it. */}
      <span class="sr-only">{`${formatDate(day)}, ${items.length} ${items.length === 1 ? "item" : "items"}`}</span>
      <span class="flex items-center justify-between gap-1">
        <span class={cx("text-xs font-semibold", isToday && "text-brand-700")}>{dayNumber}</span>
        {items.length > 0 && (
          <span class="text-[10px] font-semibold text-slate-500 sm:hidden" data-count>
            {items.length}
          </span>
        )}
      </span>
      {/* From 640 px: up to three chips and a line for the rest. */}
      <span class="hidden min-w-0 flex-col gap-0.5 sm:flex">
        {items.slice(0, 3).map((item, i) => (
          <span
            key={i}
            class="truncate rounded-md px-1.5 py-0.5 text-[11px] font-medium leading-4"
            style={colorChipStyle(item.color)}
            title={item.title}
            data-chip
          >
            {item.time && <span class="mr-1">{shortTime(item.time)}</span>}
            {item.title}
          </span>
        ))}
        {items.length > 3 && (
          <span class="px-1 text-[11px] font-medium text-slate-500" data-more>
            +{items.length - 3} more
          </span>
        )}
      </span>
      {/* Below 640 px: up to four dots. */}
      {items.length > 0 && (
        <span class="flex flex-wrap gap-0.5 sm:hidden">
          {items.slice(0, 4).map((item, i) => (
            <span key={i} class="h-1.5 w-1.5 rounded-full" style={{ backgroundColor: item.color }} data-dot />
          ))}
        </span>
      )}
    </button>
  );
}

function ImportedCalendars({ feeds, onManage }: { feeds: readonly Feed[]; onManage: () => void }) {
  return (
    <Card class="mt-4 p-5">
      <div class="mb-3 flex items-center justify-between gap-3">
        <h2 class="font-semibold text-slate-900">Imported calendars</h2>
        <button
          type="button"
          onClick={onManage}
          class="text-xs font-medium text-brand-700 hover:underline focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-600"
        >
          Manage
        </button>
      </div>
      <ul class="flex flex-wrap gap-2">
        {feeds.map((feed) => (
          <li
            key={feed.id}
            class="inline-flex items-center gap-2 rounded-full bg-slate-50 px-3 py-1 text-xs text-slate-700"
            data-feed={feed.id}
          >
            <span class="h-2.5 w-2.5 rounded-full" style={{ backgroundColor: feedColor(feed) }} />
            <span class="font-medium">{feed.name}</span>
            <span class="text-slate-500">- {storedEvents(feed).length} events</span>
          </li>
        ))}
      </ul>
    </Card>
  );
}

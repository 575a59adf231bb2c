import { formatDate } from "../state/format";
import type { DateText } from "../state/types";
import type { SectionId } from "../kit/section";
import { itemDetail, type CalendarItem } from "./calendar";
import { MemberAvatar, Modal, cx } from "../kit";

/** The sections a day's quick-add buttons lead to, with their tints. */
const quickAdds: ReadonlyArray<{ label: string; section: SectionId; look: string }> = [
  { label: "+ Activity", section: "activities", look: "bg-indigo-50 text-indigo-700 hover:bg-indigo-100" },
  { label: "+ Reminder", section: "reminders", look: "bg-rose-50 text-rose-700 hover:bg-rose-100" },
  { label: "+ Homework", section: "education", look: "bg-amber-50 text-amber-700 hover:bg-amber-100" },
  { label: "+ Goal", section: "goals", look: "bg-emerald-50 text-emerald-700 hover:bg-emerald-100" },
];

export interface DayPanelProps {
  /** The day shown; the panel is closed while there is none. */
  day: DateText | null;
  /** The day's items in the order of the day, with the current filters. */
  items: readonly CalendarItem[];
  onClose: () => void;
  /** Closes the panel and switches to a section where such items are made. */
  onGo: (section: SectionId) => void;
}

/** One day of the calendar: its items and the ways to add more. */
export function DayPanel({ day, items, onClose, onGo }: DayPanelProps) {
  return (
    <Modal open={day !== null} onClose={onClose} title={day === null ? "" : formatDate(day)}>
      {items.length === 0 ? (
        <p class="text-sm text-slate-500">Nothing scheduled.</p>
      ) : (
        <ul class="space-y-2" aria-label="Items">
          {items.map((item, i) => (
            <li key={i} class="flex items-center gap-3 rounded-xl bg-slate-50 p-2.5" data-kind={item.kind}>
              <span class="h-9 w-1 shrink-0 rounded-full" style={{ backgroundColor: item.color }} />
              {item.member && <MemberAvatar member={item.member} size={8} />}
              <div class="min-w-0 flex-1">
                <p class="truncate text-sm font-medium text-slate-900" title={item.title}>
                  {item.title}
                </p>
                <p class="truncate text-xs text-slate-500">{itemDetail(item)}</p>
              </div>
            </li>
          ))}
        </ul>
      )}
      <div class="mt-4 grid grid-cols-2 gap-2 sm:grid-cols-4">
        {quickAdds.map(({ label, section, look }) => (
          <button
            key={section}
            type="button"
            onClick={() => onGo(section)}
            class={cx(
              "whitespace-nowrap rounded-xl px-2 py-2 text-sm font-medium transition-colors",
              "focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-600",
              look,
            )}
          >
            {label}
          </button>
        ))}
      </div>
    </Modal>
  );
}

import type { ComponentChildren } from "preact";
import { useRef } from "preact/hooks";
import { cx } from "./cx";
import { useUniqueId } from "./uniqueId";

export interface TabItem<Id extends string> {
  id: Id;
  label: string;
}

export interface TabsProps<Id extends string> {
  /** What the tabs choose between, for assistive technology ("Education", "Household set-up"). */
  label: string;
  tabs: readonly TabItem<Id>[];
  selected: Id;
  onSelect: (id: Id) => void;
  /** The selected tab's panel. */
  children?: ComponentChildren;
  /** Classes of the tab row (its margins and the like). */
  class?: string;
  /** "underline" (a row over the page) unless given; "segmented" for a pill row inside a card. */
  look?: "underline" | "segmented";
}

const looks = {
  underline: {
    row: "flex gap-1 overflow-x-auto border-b border-slate-200",
    tab: "-mb-px whitespace-nowrap border-b-2 px-3 py-2 text-sm font-medium",
    chosen: "border-brand-600 text-brand-700",
    other: "border-transparent text-slate-600 hover:text-slate-900",
  },
  segmented: {
    row: "flex gap-1 rounded-xl bg-slate-100 p-1",
    tab: "flex-1 rounded-lg px-3 py-1.5 text-sm font-semibold transition-colors",
    chosen: "bg-white text-slate-900 shadow-sm",
    other: "text-slate-600 hover:text-slate-900",
  },
};

/**
 * Tabs with their panel, by the tab pattern: the tab row is one stop for Tab, the arrow keys (and Home,
 * End) move along it and choose as they go, and the panel is named by its tab.
 */
export function Tabs<Id extends string>({
  label,
  tabs,
  selected,
  onSelect,
  children,
  class: extra,
  look = "underline",
}: TabsProps<Id>) {
  const style = looks[look];
  const base = useUniqueId();
  const row = useRef<HTMLDivElement>(null);
  const tabId = (id: Id) => `${base}-tab-${id}`;
  const panelId = `${base}-panel`;

  const choose = (index: number) => {
    const next = tabs[(index + tabs.length) % tabs.length];
    onSelect(next.id);
    row.current?.querySelector<HTMLElement>(`[id="${tabId(next.id)}"]`)?.focus();
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const at = tabs.findIndex((tab) => tab.id === selected);
    const moves: Record<string, number> = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: tabs.length - 1 };
    if (!(event.key in moves)) return;
    event.preventDefault();
    choose(moves[event.key]);
  };

  return (
    <>
      <div
        ref={row}
        role="tablist"
        aria-label={label}
        onKeyDown={onKeyDown}
        class={cx(style.row, extra)}
      >
        {tabs.map(({ id, label: text }) => (
          <button
            key={id}
            id={tabId(id)}
            type="button"
            role="tab"
            aria-selected={id === selected}
            aria-controls={panelId}
            tabIndex={id === selected ? 0 : -1}
            onClick={() => onSelect(id)}
            class={cx(
              style.tab,
              "focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-600",
              id === selected ? style.chosen : style.other,
            )}
          >
            {text}
          </button>
        ))}
      </div>
      <div id={panelId} role="tabpanel" aria-labelledby={tabId(selected)}>
        {children}
      </div>
    </>
  );
}

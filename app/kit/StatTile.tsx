import type { ComponentChildren, JSX } from "preact";
import { Icon, type IconName } from "./Icon";

export type StatTint = "indigo" | "rose" | "emerald" | "amber";

const tintLook: Record<StatTint, string> = {
  indigo: "bg-indigo-50 text-indigo-700",
  rose: "bg-rose-50 text-rose-700",
  emerald: "bg-emerald-50 text-emerald-700",
  amber: "bg-amber-50 text-amber-700",
};

export interface StatTileProps {
  label: ComponentChildren;
  value: ComponentChildren;
  sub?: ComponentChildren;
  icon: IconName;
  /** "indigo" unless given. */
  tint?: StatTint;
  onClick?: JSX.MouseEventHandler<HTMLButtonElement>;
}

/**
 * A whole-tile button showing one figure. Its content is a column from the top: chromium centres a
 * button's content vertically, which in a row of tiles stretched to the tallest one would push the
 * shorter tiles' icons down.
 */
export function StatTile({ label, value, sub, icon, tint = "indigo", onClick }: StatTileProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      class="flex w-full flex-col justify-start rounded-2xl bg-white p-4 text-left shadow-soft focus:outline-none focus-visible:ring-2 focus-visible:ring-brand-600"
    >
      <span class={`flex h-9 w-9 items-center justify-center rounded-xl ${tintLook[tint]}`}>
        <Icon name={icon} size={20} />
      </span>
      <span class="mt-3 block text-xs font-medium text-slate-500">{label}</span>
      <span class="block text-xl font-bold text-slate-900">{value}</span>
      {sub && <span class="block text-xs text-slate-500">{sub}</span>}
    </button>
  );
}

import { useRef } from "preact/hooks";
import { LiveRegion } from "../kit";
import type { SyncHealth, SyncProblem } from "./householdSync";

export interface SyncBadgeProps {
  health: SyncHealth;
  problem: SyncProblem | null;
  onToggleInviteCode(): void;
}

/** The badge's words for each state of the household's copy. */
export const healthLabels: Record<SyncHealth, string> = {
  synced: "Synced",
  syncing: "Syncing",
  offline: "Offline",
  "not-synced": "Not synced",
};

/** Why the backend does not hold this device's latest changes, as the badge's hover text says it. */
export const problemTexts: Record<SyncProblem, string> = {
  "no-network": "No network",
  "server-unreachable": "The household server cannot be reached",
  "too-large": "The household document is too large for the server",
  refused: "The household server refused the document",
};

const looks: Record<SyncHealth, { pill: string; dot: string }> = {
  synced: { pill: "bg-[#ecfdf5] text-[#047857]", dot: "bg-[#10b981]" },
  syncing: { pill: "bg-[#ecfdf5] text-[#047857]", dot: "bg-[#10b981] animate-pulse" },
  offline: { pill: "bg-slate-100 text-slate-600", dot: "bg-slate-400" },
  "not-synced": { pill: "bg-amber-50 text-amber-800", dot: "bg-amber-500" },
};

/** The hover text: the reason, when there is one, then what a click does. */
export function syncHoverText(problem: SyncProblem | null): string {
  const toggle = "Tap to show / hide invite code";
  return problem ? `${problemTexts[problem]}. ${toggle}` : toggle;
}

/**
 * "Synced" only while the backend holds this device's latest document, "Syncing" while it is on its
 * way, "Offline" or "Not synced" (the reason on hover) otherwise; a click shows or hides the code.
 */
export function SyncBadge({ health, problem, onToggleInviteCode }: SyncBadgeProps) {
  const look = looks[health];
  return (
    <button
      type="button"
      title={syncHoverText(problem)}
      data-sync-health={health}
      class={
        "inline-flex items-center gap-1 rounded-full px-2 py-0.5 " +
        `text-[10px] font-bold uppercase tracking-wide ${look.pill}`
      }
      onClick={onToggleInviteCode}
    >
      <span class={`h-1.5 w-1.5 rounded-full ${look.dot}`} aria-hidden="true" />
      {healthLabels[health]}
    </button>
  );
}

/** What the live announcement says of a state; null while a change is on its way ("Syncing"). */
export function syncAnnouncement(health: SyncHealth, problem: SyncProblem | null): string | null {
  if (health === "syncing") return null;
  return problem ? `${healthLabels[health]}: ${problemTexts[problem]}` : healthLabels[health];
}

/**
 * Announces the household's sync state to screen readers when it changes: "Offline", "Not synced: ...",
 * and "Synced" again. The passing "Syncing" of every edit is not announced, so edits stay quiet.
 */
export function SyncAnnouncer({ health, problem }: Pick<SyncBadgeProps, "health" | "problem">) {
  const said = useRef<string | null>(null);
  const text = syncAnnouncement(health, problem);
  if (text !== null) said.current = text;
  return <LiveRegion>{said.current ?? ""}</LiveRegion>;
}

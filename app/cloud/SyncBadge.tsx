import type { SyncStatus } from "./householdSync";

export interface SyncBadgeProps {
  status: SyncStatus;
  onToggleInviteCode(): void;
}

/** "Syncing" while the initial synchronisation runs, "Synced" otherwise; a click shows or hides the code. */
export function SyncBadge({ status, onToggleInviteCode }: SyncBadgeProps) {
  return (
    <button
      type="button"
      title="Tap to show / hide invite code"
      class={
        "inline-flex items-center gap-1 rounded-full bg-[#ecfdf5] px-2 py-0.5 " +
        "text-[10px] font-bold uppercase tracking-wide text-[#047857]"
      }
      onClick={onToggleInviteCode}
    >
      <span
        class={`h-1.5 w-1.5 rounded-full bg-[#10b981] ${status === "syncing" ? "animate-pulse" : ""}`}
        aria-hidden="true"
      />
      {status === "syncing" ? "Syncing" : "Synced"}
    </button>
  );
}

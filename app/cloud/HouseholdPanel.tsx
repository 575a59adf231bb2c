import { useState } from "preact/hooks";
import type { Household } from "./household";
import { HouseholdActions } from "./HouseholdActions";
import { HouseholdManager, type HouseholdControls } from "./HouseholdManager";
import type { SyncHealth, SyncProblem } from "./householdSync";
import { healthLabels, problemTexts, SyncBadge } from "./SyncBadge";

export interface HouseholdPanelProps {
  household: Household;
  health: SyncHealth;
  problem: SyncProblem | null;
  inviteCodeShown: boolean;
  toggleInviteCode(): void;
  leave(): Promise<void>;
  /** With these, the box offers "Manage household". */
  controls?: HouseholdControls;
}

const caption = "text-[10px] font-bold uppercase tracking-widest text-slate-500";
// The invite line has one height, shown or not, so the sections below it stay where they are.
const inviteLine = "mt-1 block h-5 text-xs leading-5";

/** The side bar's household box: name, sync badge, the invite code on demand, leave and sign out. */
export function HouseholdPanel({
  household,
  health,
  problem,
  inviteCodeShown,
  toggleInviteCode,
  leave,
  controls,
}: HouseholdPanelProps) {
  return (
    <div class="rounded-2xl bg-slate-50 p-3">
      <div class="flex items-center justify-between gap-2">
        <span class={caption}>Household</span>
        <SyncBadge health={health} problem={problem} onToggleInviteCode={toggleInviteCode} />
      </div>
      <p class="mt-1 truncate font-bold text-slate-900" title={household.name}>
        {household.name}
      </p>
      {inviteCodeShown ? (
        household.invite_code && (
          <p class={inviteLine + " text-slate-600"}>
            Invite: <span class="font-bold tracking-widest text-slate-900">{household.invite_code}</span>
          </p>
        )
      ) : (
        <button
          type="button"
          class={inviteLine + " text-left font-medium text-brand-600 hover:underline"}
          onClick={toggleInviteCode}
        >
          Show invite code
        </button>
      )}
      {controls && <ManageLink household={household} controls={controls} />}
      <HouseholdActions leave={leave} />
    </div>
  );
}

/** "Manage household" and the dialog it opens. */
function ManageLink({ household, controls }: { household: Household; controls: HouseholdControls }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button
        type="button"
        class="mt-1 block text-xs font-medium text-brand-600 hover:underline"
        onClick={() => setOpen(true)}
      >
        Manage household
      </button>
      <HouseholdManager open={open} onClose={() => setOpen(false)} household={household} controls={controls} />
    </>
  );
}

export interface HouseholdCardProps {
  household: Household;
  leave(): Promise<void>;
  controls?: HouseholdControls;
}

/** The drawer's household box (narrow layout): the code is always shown there. */
export function HouseholdCard({ household, leave, controls }: HouseholdCardProps) {
  if (!household.invite_code) return null;
  return (
    <div class="rounded-2xl bg-slate-50 p-3">
      <span class={caption}>Household</span>
      <p class="mt-1 truncate font-bold text-slate-900" title={household.name}>
        {household.name}
      </p>
      <p class="mt-1 text-xs text-slate-600">
        Invite: <span class="font-bold tracking-widest text-slate-900">{household.invite_code}</span>
      </p>
      {controls && <ManageLink household={household} controls={controls} />}
      <HouseholdActions leave={leave} />
    </div>
  );
}

export interface LiveFooterLineProps {
  health: SyncHealth;
  problem: SyncProblem | null;
}

/** Under the navigation list while a household is current: live, or what keeps it from being so. */
export function LiveFooterLine({ health, problem }: LiveFooterLineProps) {
  if (health === "synced" || health === "syncing") {
    return <p class="text-xs text-slate-500">Live across all family devices</p>;
  }
  return (
    <p class="text-xs font-medium text-amber-700" title={problem ? problemTexts[problem] : undefined}>
      {healthLabels[health]}
      {problem ? ` · ${problemTexts[problem]}` : ""}
    </p>
  );
}

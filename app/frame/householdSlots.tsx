import type { FrameSlots } from "./Frame";
import { HouseholdCard, HouseholdPanel, LiveFooterLine } from "../cloud/HouseholdPanel";
import { SyncAnnouncer, SyncBadge } from "../cloud/SyncBadge";
import type { HouseholdSyncView } from "../cloud/useHouseholdSync";

/** What the household cloud puts into the frame while a household is current. */
export function householdSlots(
  sync: HouseholdSyncView,
  inviteCodeShown: boolean,
  toggleInviteCode: () => void,
): FrameSlots {
  const household = sync.household;
  if (!household) return {};
  const controls = sync.user
    ? {
        userId: sync.user.id,
        restore: sync.restore,
        replaced: sync.setHousehold,
        deleted: sync.householdDeleted,
      }
    : undefined;
  return {
    householdPanel: (
      <HouseholdPanel
        household={household}
        health={sync.health}
        problem={sync.problem}
        inviteCodeShown={inviteCodeShown}
        toggleInviteCode={toggleInviteCode}
        leave={sync.leave}
        controls={controls}
      />
    ),
    syncBadge: <SyncBadge health={sync.health} problem={sync.problem} onToggleInviteCode={toggleInviteCode} />,
    householdCard: <HouseholdCard household={household} leave={sync.leave} controls={controls} />,
    footerLine: <LiveFooterLine health={sync.health} problem={sync.problem} />,
    announcements: <SyncAnnouncer health={sync.health} problem={sync.problem} />,
  };
}

import type { ComponentChildren } from "preact";
import type { HouseholdSyncView } from "./useHouseholdSync";
import { OnboardingScreen } from "./OnboardingScreen";

export interface HouseholdGateProps {
  sync: HouseholdSyncView;
  /** The frame, drawn once a signed-in user's household is current. */
  children: ComponentChildren;
}

/** "Loading..." until the session is read, onboarding until there is a household, then the frame. */
export function HouseholdGate({ sync, children }: HouseholdGateProps) {
  if (sync.loading) {
    return (
      <div class="flex min-h-screen items-center justify-center text-sm text-slate-600">Loading...</div>
    );
  }
  if (!sync.user || !sync.household) {
    return <OnboardingScreen user={sync.user} setHousehold={sync.setHousehold} />;
  }
  return <>{children}</>;
}

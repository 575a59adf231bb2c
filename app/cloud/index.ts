export { backendUrl, backendAnonKey } from "./settings";
export { getBackendClient, createBackendClient, type BackendClient } from "./client";
export type { AuthUser } from "./authUser";
export { sendSignInLink, verifySignInCode, signOut } from "./auth";
export { UserWatcher } from "./userWatcher";
export { describeBackendError } from "./errors";
export type { Household, MemberInvite } from "./household";
export { generateInviteCode } from "./inviteCode";
export {
  createHousehold,
  joinHousehold,
  leaveHousehold,
  lookupHousehold,
  sendMemberInvite,
} from "./households";
export { HouseholdSync, type SyncStatus } from "./householdSync";
export { useHouseholdSync, type HouseholdSyncView } from "./useHouseholdSync";
export { HouseholdGate } from "./HouseholdGate";
export { OnboardingScreen } from "./OnboardingScreen";
export { SignInCard } from "./SignInCard";
export { HouseholdSetupCard } from "./HouseholdSetupCard";
export { HouseholdActions } from "./HouseholdActions";
export { SyncBadge } from "./SyncBadge";
export { HouseholdPanel, HouseholdCard, LiveFooterLine } from "./HouseholdPanel";

import { Icon } from "../kit";
import type { AuthUser } from "./authUser";
import type { Household } from "./household";
import { HouseholdSetupCard } from "./HouseholdSetupCard";
import { SignInCard } from "./SignInCard";

export interface OnboardingScreenProps {
  user: AuthUser | null;
  setHousehold(household: Household): void;
}

/** Fills the window until a signed-in user has a household. */
export function OnboardingScreen({ user, setHousehold }: OnboardingScreenProps) {
  return (
    <div
      class={
        "flex min-h-screen items-center justify-center px-4 py-10 " +
        "bg-[linear-gradient(135deg,#eef2ff_0%,#ffffff_50%,#eef2ff_100%)]"
      }
    >
      <div class="w-full max-w-[28rem]">
        <div class="mb-6 flex flex-col items-center text-center">
          <div class="flex h-14 w-14 items-center justify-center rounded-2xl bg-[#6366f1] text-white">
            <Icon name="home" size={28} />
          </div>
          <h1 class="mt-4 text-3xl font-extrabold tracking-tight text-slate-900">Kinnest</h1>
          <p class="mt-1 text-sm text-slate-500">Sync everyone in your family on every device.</p>
        </div>
        {user ? <HouseholdSetupCard user={user} setHousehold={setHousehold} /> : <SignInCard />}
      </div>
    </div>
  );
}

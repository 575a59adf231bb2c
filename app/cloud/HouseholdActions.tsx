import { useState } from "preact/hooks";
import { signOut } from "./auth";
import { messageOf } from "./errors";

export const leaveFallbackMessage = "Could not leave household.";

export interface HouseholdActionsProps {
  leave(): Promise<void>;
  signOutUser?: () => Promise<void>;
}

/** "Leave household" (confirmed in place) and "Sign out", under a thin rule. */
export function HouseholdActions({ leave, signOutUser = signOut }: HouseholdActionsProps) {
  const [confirming, setConfirming] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const leaveNow = async () => {
    setLeaving(true);
    setError(null);
    try {
      await leave();
    } catch (thrown) {
      setError(messageOf(thrown, leaveFallbackMessage));
      setLeaving(false);
    }
  };

  if (!confirming) {
    return (
      <div class="mt-3 flex items-center gap-3 border-t border-slate-200 pt-2.5">
        <button
          type="button"
          class="text-xs font-medium text-slate-500 transition-colors hover:text-rose-600"
          onClick={() => setConfirming(true)}
        >
          Leave household
        </button>
        <button
          type="button"
          class="text-xs font-medium text-slate-500 transition-colors hover:text-slate-800"
          onClick={() => void signOutUser()}
        >
          Sign out
        </button>
      </div>
    );
  }

  return (
    <div class="mt-3 border-t border-slate-200 pt-2.5">
      <p class="text-xs text-slate-600">
        Leave this household? You'll keep your local data and can join or create another one.
      </p>
      <div class="mt-2 flex items-center gap-3">
        <button
          type="button"
          class="text-xs font-bold text-rose-600 hover:text-rose-700 disabled:opacity-60"
          disabled={leaving}
          onClick={() => void leaveNow()}
        >
          {leaving ? "Leaving..." : "Yes, leave"}
        </button>
        <button
          type="button"
          class="text-xs font-medium text-slate-500 hover:text-slate-700 disabled:opacity-60"
          disabled={leaving}
          onClick={() => setConfirming(false)}
        >
          Cancel
        </button>
      </div>
      {error && <p class="mt-2 text-xs text-[#e11d48]">{error}</p>}
    </div>
  );
}

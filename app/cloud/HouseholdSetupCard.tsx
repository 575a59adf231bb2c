import { useState } from "preact/hooks";
import { Button, Card, Field, StandardInput, cx } from "../kit";
import { signOut } from "./auth";
import type { AuthUser } from "./authUser";
import { messageOf } from "./errors";
import type { Household } from "./household";
import { createHousehold, joinHousehold } from "./households";
import { inviteCodeInput, inviteCodeLength } from "./inviteCode";

export const defaultHouseholdName = "My family";
export const createFallbackMessage = "Could not create household.";
export const joinFallbackMessage = "Could not join household.";

type Tab = "create" | "join";

export interface HouseholdSetupCardProps {
  user: AuthUser;
  setHousehold(household: Household): void;
  create?: (name: string, userId: string) => Promise<Household>;
  join?: (code: string, userId: string) => Promise<Household>;
  signOutUser?: () => Promise<void>;
}

/** Creates a household or joins one with its invite code. */
export function HouseholdSetupCard({
  user,
  setHousehold,
  create = createHousehold,
  join = joinHousehold,
  signOutUser = signOut,
}: HouseholdSetupCardProps) {
  const [tab, setTab] = useState<Tab>("create");
  const [name, setName] = useState("");
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const run = async (operation: () => Promise<Household>, fallback: string) => {
    if (busy) return;
    setError(null);
    setBusy(true);
    try {
      const household = await operation();
      setHousehold(household);
    } catch (thrown) {
      setError(messageOf(thrown, fallback));
    } finally {
      setBusy(false);
    }
  };

  const createNow = () =>
    run(() => create(name === "" ? defaultHouseholdName : name, user.id), createFallbackMessage);
  const joinNow = () => {
    if (code.length < inviteCodeLength) return;
    void run(() => join(code, user.id), joinFallbackMessage);
  };

  const tabButton = (id: Tab, label: string) => (
    <button
      type="button"
      role="tab"
      aria-selected={tab === id}
      class={cx(
        "flex-1 rounded-lg px-3 py-1.5 text-sm font-semibold transition-colors",
        tab === id ? "bg-white text-slate-900 shadow-sm" : "text-slate-500 hover:text-slate-700",
      )}
      onClick={() => setTab(id)}
    >
      {label}
    </button>
  );

  return (
    <Card class="p-6">
      <div class="mb-4 flex items-start justify-between gap-3">
        <div class="min-w-0">
          <p class="text-xs text-slate-500">Signed in as</p>
          <p class="truncate font-bold text-slate-900">{user.email}</p>
        </div>
        <button
          type="button"
          class="shrink-0 text-sm font-medium text-slate-500 hover:text-slate-800"
          onClick={() => void signOutUser()}
        >
          Sign out
        </button>
      </div>
      <div class="mb-4 flex gap-1 rounded-xl bg-slate-100 p-1" role="tablist">
        {tabButton("create", "Create household")}
        {tabButton("join", "Join with code")}
      </div>
      {tab === "create" ? (
        <form
          onSubmit={(event) => {
            event.preventDefault();
            void createNow();
          }}
        >
          <p class="mb-3 text-sm text-slate-600">
            Start a new household. You'll get a 6-character code to share with the rest of your family.
          </p>
          <Field label="Household name">
            <StandardInput
              placeholder={'e.g. "The Tavrenne family"'}
              value={name}
              onInput={(event) => setName(event.currentTarget.value)}
            />
          </Field>
          <Button type="submit" class="mt-1 w-full" disabled={busy}>
            {busy ? "Creating..." : "Create household"}
          </Button>
        </form>
      ) : (
        <form
          onSubmit={(event) => {
            event.preventDefault();
            joinNow();
          }}
        >
          <p class="mb-3 text-sm text-slate-600">Got a code from someone in your family? Paste it below.</p>
          <Field label="Invite code">
            <StandardInput
              placeholder="ABC123"
              autoComplete="off"
              autoCapitalize="characters"
              spellcheck={false}
              value={code}
              class="text-center text-lg font-bold uppercase tracking-[0.4em]"
              onInput={(event) => {
                const kept = inviteCodeInput(event.currentTarget.value);
                if (event.currentTarget.value !== kept) event.currentTarget.value = kept;
                setCode(kept);
              }}
            />
          </Field>
          <Button type="submit" class="mt-1 w-full" disabled={busy || code.length < inviteCodeLength}>
            {busy ? "Joining..." : "Join household"}
          </Button>
        </form>
      )}
      {error && <p class="mt-3 text-sm text-[#e11d48]">{error}</p>}
    </Card>
  );
}

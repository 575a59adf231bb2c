import { useEffect, useRef, useState } from "preact/hooks";
import { Button, Card, Field, StandardInput, Tabs } from "../kit";
import { signOut } from "./auth";
import type { AuthUser } from "./authUser";
import { messageOf } from "./errors";
import { householdNameMaxLength, type Household } from "./household";
import { createHousehold, joinHousehold } from "./households";
import { inviteCodeInput, inviteCodeLength } from "./inviteCode";

export const defaultHouseholdName = "My family";
export const createFallbackMessage = "Could not create household.";
export const joinFallbackMessage = "Could not join household.";

type Tab = "create" | "join";

const setupTabs: ReadonlyArray<{ id: Tab; label: string }> = [
  { id: "create", label: "Create household" },
  { id: "join", label: "Join with code" },
];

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
  const card = useRef<HTMLDivElement>(null);

  // Signed in just now: focus goes on to the first field of this step instead of the page body.
  useEffect(() => {
    card.current?.querySelector<HTMLElement>("input")?.focus();
  }, []);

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

  return (
    <Card class="p-6">
      <div ref={card}>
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
      <Tabs label="Household set-up" tabs={setupTabs} selected={tab} onSelect={setTab} look="segmented" class="mb-4">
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
            {/* Keyed, so that the code box never reuses this element: Preact would clear the
                length limit it leaves behind to 0, and the code box would take nothing. */}
            <StandardInput
              key="household-name"
              placeholder={'e.g. "The Tavrenne family"'}
              maxLength={householdNameMaxLength}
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
              key="invite-code"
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
      </Tabs>
      {error && (
        <p role="alert" class="mt-3 text-sm text-[#e11d48]">
          {error}
        </p>
      )}
      </div>
    </Card>
  );
}

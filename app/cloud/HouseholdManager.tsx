import { useEffect, useState } from "preact/hooks";
import { Button, Modal } from "../kit";
import { formatDateTime } from "../state/format";
import { deviceLabel } from "./deviceLabel";
import { messageOf } from "./errors";
import type { Household } from "./household";
import {
  backendAdmin,
  isCreator,
  type HistoryEntry,
  type HouseholdAdmin,
  type HouseholdMember,
} from "./householdAdmin";

/** What the household panel hands the manager: who is signed in and what the sync does next. */
export interface HouseholdControls {
  userId: string;
  /** Makes an earlier document the current one; it is pushed like any change. */
  restore(state: unknown): void;
  /** The household changed (a new invite code). */
  replaced(household: Household): void;
  /** The household was deleted. */
  deleted(householdId: string): void;
}

export interface HouseholdManagerProps {
  open: boolean;
  onClose(): void;
  household: Household;
  controls: HouseholdControls;
  admin?: HouseholdAdmin;
}

type Loaded<T> = { kind: "loading" } | { kind: "failed"; message: string } | { kind: "ready"; items: T[] };

const sectionTitle = "text-xs font-bold uppercase tracking-widest text-slate-400";
const errorText = "mt-2 text-xs text-[#e11d48]";

/** One step that needs a second click: the question and its two answers, in place. */
function Confirm({
  question,
  yes,
  busyText,
  busy,
  onYes,
  onCancel,
}: {
  question: string;
  yes: string;
  busyText: string;
  busy: boolean;
  onYes(): void;
  onCancel(): void;
}) {
  return (
    <div class="mt-2 rounded-xl bg-rose-50 p-3">
      <p class="text-sm text-slate-700">{question}</p>
      <div class="mt-2 flex items-center gap-3">
        <button
          type="button"
          class="text-sm font-bold text-rose-600 hover:text-rose-700 disabled:opacity-60"
          disabled={busy}
          onClick={onYes}
        >
          {busy ? busyText : yes}
        </button>
        <button
          type="button"
          class="text-sm font-medium text-slate-500 hover:text-slate-700 disabled:opacity-60"
          disabled={busy}
          onClick={onCancel}
        >
          Cancel
        </button>
      </div>
    </div>
  );
}

/** Which confirmation is open: a member's removal, the new code, a version's restore, the deletion. */
type Asking =
  | { kind: "remove"; member: HouseholdMember }
  | { kind: "renew" }
  | { kind: "restore"; entry: HistoryEntry }
  | { kind: "delete" }
  | null;

/**
 * "Manage household": the earlier versions of the document for every member; for the household's
 * creator also the members (with "Remove"), a new invite code and deleting the household.
 */
export function HouseholdManager({ open, onClose, household, controls, admin = backendAdmin() }: HouseholdManagerProps) {
  const creator = isCreator(household, controls.userId);
  const [members, setMembers] = useState<Loaded<HouseholdMember>>({ kind: "loading" });
  const [history, setHistory] = useState<Loaded<HistoryEntry>>({ kind: "loading" });
  const [asking, setAsking] = useState<Asking>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<{ where: string; message: string } | null>(null);

  useEffect(() => {
    if (!open) return;
    let current = true;
    setAsking(null);
    setError(null);
    setHistory({ kind: "loading" });
    admin.listHistory(household.id).then(
      (items) => current && setHistory({ kind: "ready", items }),
      (thrown) => current && setHistory({ kind: "failed", message: messageOf(thrown, "Could not load earlier versions.") }),
    );
    if (creator) {
      setMembers({ kind: "loading" });
      admin.listMembers(household.id).then(
        (items) => current && setMembers({ kind: "ready", items }),
        (thrown) => current && setMembers({ kind: "failed", message: messageOf(thrown, "Could not load the members.") }),
      );
    }
    return () => {
      current = false;
    };
  }, [open, household.id, creator]);

  const run = async (where: string, fallback: string, step: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await step();
      setAsking(null);
    } catch (thrown) {
      setError({ where, message: messageOf(thrown, fallback) });
    } finally {
      setBusy(false);
    }
  };

  const removeMember = (member: HouseholdMember) =>
    run("members", "Could not remove the member.", async () => {
      await admin.removeMember(household.id, member.user_id);
      setMembers((loaded) =>
        loaded.kind === "ready" ? { kind: "ready", items: loaded.items.filter((m) => m.user_id !== member.user_id) } : loaded,
      );
    });

  const renewCode = () =>
    run("code", "Could not make a new code.", async () => {
      controls.replaced(await admin.renewInviteCode(household.id));
    });

  const restore = (entry: HistoryEntry) =>
    run("history", "Could not restore that version.", async () => {
      controls.restore(await admin.loadHistoryDocument(entry.id));
      onClose();
    });

  const deleteHousehold = () =>
    run("delete", "Could not delete the household.", async () => {
      await admin.deleteHousehold(household.id);
      onClose();
      controls.deleted(household.id);
    });

  const errorFor = (where: string) => error?.where === where && <p class={errorText}>{error.message}</p>;
  const ask = (next: Asking) => {
    setError(null);
    setAsking(next);
  };

  return (
    <Modal open={open} onClose={onClose} title="Manage household">
      <div class="space-y-6">
        {creator && (
          <section aria-label="Members">
            <h3 class={sectionTitle}>Members</h3>
            {members.kind === "loading" && <p class="mt-2 text-sm text-slate-400">Loading...</p>}
            {members.kind === "failed" && <p class={errorText}>{members.message}</p>}
            {members.kind === "ready" && (
              <ul class="mt-2 divide-y divide-slate-100">
                {members.items.map((member) => (
                  <li key={member.user_id} class="py-2">
                    <div class="flex items-center justify-between gap-3">
                      <span class="min-w-0 truncate text-sm text-slate-800">
                        {member.email ?? "Unknown address"}
                        {member.user_id === controls.userId && <span class="text-slate-400"> (you)</span>}
                      </span>
                      {member.user_id !== controls.userId && (
                        <button
                          type="button"
                          class="shrink-0 text-xs font-medium text-slate-500 hover:text-rose-600"
                          onClick={() => ask({ kind: "remove", member })}
                        >
                          Remove
                        </button>
                      )}
                    </div>
                    {asking?.kind === "remove" && asking.member.user_id === member.user_id && (
                      <Confirm
                        question={`Remove ${member.email ?? "this member"}? They lose access to this household. Make a new invite code too, so that they cannot join again.`}
                        yes="Yes, remove"
                        busyText="Removing..."
                        busy={busy}
                        onYes={() => void removeMember(member)}
                        onCancel={() => setAsking(null)}
                      />
                    )}
                  </li>
                ))}
              </ul>
            )}
            {errorFor("members")}
          </section>
        )}

        {creator && (
          <section aria-label="Invite code">
            <h3 class={sectionTitle}>Invite code</h3>
            <div class="mt-2 flex items-center justify-between gap-3">
              <span class="font-bold tracking-widest text-slate-900">{household.invite_code}</span>
              <Button variant="neutral" onClick={() => ask({ kind: "renew" })}>
                New code
              </Button>
            </div>
            {asking?.kind === "renew" && (
              <Confirm
                question="Make a new invite code? The current code stops working."
                yes="Yes, make a new code"
                busyText="Making..."
                busy={busy}
                onYes={() => void renewCode()}
                onCancel={() => setAsking(null)}
              />
            )}
            {errorFor("code")}
          </section>
        )}

        <section aria-label="Earlier versions">
          <h3 class={sectionTitle}>Earlier versions</h3>
          {history.kind === "loading" && <p class="mt-2 text-sm text-slate-400">Loading...</p>}
          {history.kind === "failed" && <p class={errorText}>{history.message}</p>}
          {history.kind === "ready" && history.items.length <= 1 && (
            <p class="mt-2 text-sm text-slate-500">No earlier versions yet.</p>
          )}
          {history.kind === "ready" && history.items.length > 1 && (
            <ul class="mt-2 divide-y divide-slate-100">
              {history.items.map((entry, index) => (
                <li key={entry.id} class="py-2" data-history-entry={entry.id}>
                  <div class="flex items-center justify-between gap-3">
                    <div class="min-w-0">
                      <p class="text-sm font-medium text-slate-800">{formatDateTime(entry.saved_at)}</p>
                      <p class="truncate text-xs text-slate-500">
                        {[entry.author_email, deviceLabel(entry.device)].filter(Boolean).join(" · ")}
                      </p>
                    </div>
                    {index === 0 ? (
                      <span class="shrink-0 text-xs font-bold text-emerald-700">Current</span>
                    ) : (
                      <button
                        type="button"
                        class="shrink-0 text-xs font-medium text-brand-600 hover:underline"
                        onClick={() => ask({ kind: "restore", entry })}
                      >
                        Restore
                      </button>
                    )}
                  </div>
                  {asking?.kind === "restore" && asking.entry.id === entry.id && (
                    <Confirm
                      question="Restore this version? It replaces the current one on every device."
                      yes="Yes, restore"
                      busyText="Restoring..."
                      busy={busy}
                      onYes={() => void restore(entry)}
                      onCancel={() => setAsking(null)}
                    />
                  )}
                </li>
              ))}
            </ul>
          )}
          {errorFor("history")}
        </section>

        {creator && (
          <section aria-label="Delete household">
            <Button variant="danger" icon="trash" onClick={() => ask({ kind: "delete" })}>
              Delete household
            </Button>
            {asking?.kind === "delete" && (
              <Confirm
                question="Delete this household for everyone? Its document and all earlier versions are deleted. This cannot be undone."
                yes="Yes, delete"
                busyText="Deleting..."
                busy={busy}
                onYes={() => void deleteHousehold()}
                onCancel={() => setAsking(null)}
              />
            )}
            {errorFor("delete")}
          </section>
        )}
      </div>
    </Modal>
  );
}

import { cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Household } from "./household";
import { byJoining, isCreator, newestFirst, type HistoryEntry, type HouseholdAdmin, type HouseholdMember } from "./householdAdmin";
import { HouseholdManager, type HouseholdControls } from "./HouseholdManager";

const home: Household = { id: "h1", name: "The Tavrennes", invite_code: "ABC234", created_by: "u1" };
const members: HouseholdMember[] = [
  { user_id: "u2", email: "ben@example.com", created_at: "2026-12-02T10:00:00Z" },
  { user_id: "u1", email: "ana@example.com", created_at: "2026-12-01T10:00:00Z" },
];
const history: HistoryEntry[] = [
  { id: 7, saved_at: "2026-12-20T18:30:00Z", author_email: "ben@example.com", device: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Safari/605.1.15" },
  { id: 9, saved_at: "2026-12-21T08:00:00Z", author_email: "ana@example.com", device: "Mozilla/5.0 (Windows NT 10.0) Chrome/131.0.0.0 Safari/537.36" },
  { id: 3, saved_at: "2026-12-19T07:00:00Z", author_email: null, device: "" },
];

function fakeAdmin(change: Partial<HouseholdAdmin> = {}): HouseholdAdmin {
  return {
    listMembers: vi.fn(async () => byJoining(members)),
    removeMember: vi.fn(async () => {}),
    renewInviteCode: vi.fn(async () => ({ ...home, invite_code: "NEW234" })),
    deleteHousehold: vi.fn(async () => {}),
    listHistory: vi.fn(async () => newestFirst(history)),
    loadHistoryDocument: vi.fn(async (id: number) => ({ restoredFrom: id })),
    ...change,
  };
}

function controlsFor(userId: string): HouseholdControls {
  return { userId, restore: vi.fn(), replaced: vi.fn(), deleted: vi.fn() };
}

async function open(userId: string, admin: HouseholdAdmin = fakeAdmin()) {
  const controls = controlsFor(userId);
  const onClose = vi.fn();
  await act(async () => {
    render(<HouseholdManager open onClose={onClose} household={home} controls={controls} admin={admin} />);
  });
  return { controls, onClose, admin };
}

/** Clicks and lets the fake operations' answers (already settled promises) reach the screen. */
async function click(element: HTMLElement) {
  await act(async () => {
    fireEvent.click(element);
    await new Promise((done) => setTimeout(done, 0));
  });
}

const section = (name: string) => within(screen.getByRole("region", { name }));

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("the rules behind the manager", () => {
  it("knows the creator by created_by only", () => {
    expect(isCreator(home, "u1")).toBe(true);
    expect(isCreator(home, "u2")).toBe(false);
    expect(isCreator({ id: "h", name: "n", invite_code: "C" }, "u1")).toBe(false);
  });

  it("orders members by joining and versions newest first", () => {
    expect(byJoining(members).map((m) => m.user_id)).toEqual(["u1", "u2"]);
    expect(newestFirst(history).map((e) => e.id)).toEqual([9, 7, 3]);
  });
});

describe("HouseholdManager", () => {
  it("shows the creator members, code, versions and the delete button", async () => {
    await open("u1");
    expect(section("Members").getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "ana@example.com (you)",
      "ben@example.comRemove",
    ]);
    expect(section("Invite code").getByText("ABC234")).toBeTruthy();
    const versions = section("Earlier versions").getAllByRole("listitem");
    expect(versions.map((li) => li.getAttribute("data-history-entry"))).toEqual(["9", "7", "3"]);
    expect(within(versions[0]).getByText("Current")).toBeTruthy();
    expect(within(versions[0]).getByText("ana@example.com · Chrome on Windows")).toBeTruthy();
    expect(within(versions[1]).getByText("ben@example.com · Kinnest app on Linux")).toBeTruthy();
    expect(within(versions[2]).getByText("Another device")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Delete household" })).toBeTruthy();
  });

  it("shows another member only the versions, and loads no member list", async () => {
    const { admin } = await open("u2");
    expect(screen.queryByRole("region", { name: "Members" })).toBeNull();
    expect(screen.queryByRole("region", { name: "Invite code" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Delete household" })).toBeNull();
    expect(section("Earlier versions").getAllByRole("button", { name: "Restore" })).toHaveLength(2);
    expect(admin.listMembers).not.toHaveBeenCalled();
  });

  it("says so when there is no earlier version", async () => {
    await open("u2", fakeAdmin({ listHistory: async () => [history[0]] }));
    expect(section("Earlier versions").getByText("No earlier versions yet.")).toBeTruthy();
  });

  it("removes a member after the confirmation, and not on Cancel", async () => {
    const { admin } = await open("u1");
    await click(section("Members").getByRole("button", { name: "Remove" }));
    expect(screen.getByText(/^Remove ben@example\.com\? They lose access to this household\./)).toBeTruthy();
    await click(screen.getByRole("button", { name: "Cancel" }));
    expect(admin.removeMember).not.toHaveBeenCalled();
    await click(section("Members").getByRole("button", { name: "Remove" }));
    await click(screen.getByRole("button", { name: "Yes, remove" }));
    expect(admin.removeMember).toHaveBeenCalledWith("h1", "u2");
    expect(section("Members").getAllByRole("listitem")).toHaveLength(1);
  });

  it("keeps the question open and shows the error when a step fails", async () => {
    const { controls } = await open(
      "u1",
      fakeAdmin({ renewInviteCode: async () => Promise.reject(new Error("Could not make a new code: offline")) }),
    );
    await click(section("Invite code").getByRole("button", { name: "New code" }));
    expect(screen.getByText("Make a new invite code? The current code stops working.")).toBeTruthy();
    await click(screen.getByRole("button", { name: "Yes, make a new code" }));
    expect(section("Invite code").getByText("Could not make a new code: offline")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Yes, make a new code" })).toBeTruthy();
    expect(controls.replaced).not.toHaveBeenCalled();
  });

  it("hands the renewed household on", async () => {
    const { controls } = await open("u1");
    await click(section("Invite code").getByRole("button", { name: "New code" }));
    await click(screen.getByRole("button", { name: "Yes, make a new code" }));
    expect(controls.replaced).toHaveBeenCalledWith({ ...home, invite_code: "NEW234" });
    expect(screen.queryByText(/The current code stops working/)).toBeNull();
  });

  it("restores an earlier version after the confirmation and closes", async () => {
    const { controls, onClose, admin } = await open("u2");
    const older = section("Earlier versions").getAllByRole("listitem")[1];
    await click(within(older).getByRole("button", { name: "Restore" }));
    expect(within(older).getByText("Restore this version? It replaces the current one on every device.")).toBeTruthy();
    await click(within(older).getByRole("button", { name: "Yes, restore" }));
    expect(admin.loadHistoryDocument).toHaveBeenCalledWith(7);
    expect(controls.restore).toHaveBeenCalledWith({ restoredFrom: 7 });
    expect(onClose).toHaveBeenCalled();
  });

  it("deletes the household after the confirmation", async () => {
    const { controls, admin } = await open("u1");
    await click(screen.getByRole("button", { name: "Delete household" }));
    expect(screen.getByText(/^Delete this household for everyone\? .*This cannot be undone\.$/)).toBeTruthy();
    await click(screen.getByRole("button", { name: "Yes, delete" }));
    expect(admin.deleteHousehold).toHaveBeenCalledWith("h1");
    expect(controls.deleted).toHaveBeenCalledWith("h1");
  });
});

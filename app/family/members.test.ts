import { describe, expect, it } from "vitest";
import { memberColors } from "../state/palettes";
import type { FamilyState, Member } from "../state/types";
import {
  memberById,
  membersById,
  canSaveMember,
  editableMember,
  inviteErrorText,
  memberInvite,
  newMember,
  ownerName,
  removeMember,
  roleLine,
  saveMember,
} from "./members";

function member(id: string, name = id): Member {
  return { id, name, role: "parent", age: "", color: "#6366f1" };
}

describe("members", () => {
  it("colours new members in turn, the eleventh like the first", () => {
    let state = { members: [] as Member[] } as FamilyState;
    for (let i = 0; i < 11; i++) state = saveMember(newMember(`m${i}`, state.members))(state);
    expect(state.members.map((m) => m.color)).toEqual([...memberColors, "#6366f1"]);
    expect(newMember("x", [])).toEqual({ id: "x", name: "", role: "parent", age: "", color: "#6366f1" });
  });

  it("replaces an edited member in place and appends a new one", () => {
    const state = { members: [member("a"), member("b")] } as FamilyState;
    const edited = saveMember({ ...member("a"), name: " Ann" })(state);
    expect(edited.members.map((m) => m.name)).toEqual([" Ann", "b"]);
    expect(edited.members[1]).toBe(state.members[1]);
    expect(saveMember(member("c"))(edited).members.map((m) => m.id)).toEqual(["a", "b", "c"]);
  });

  it("removes only the member; records naming it stay and show as Family", () => {
    const activities = [{ id: "x", memberId: "a" }];
    const state = { members: [member("a", "Ann"), member("b")], activities } as FamilyState;
    const after = removeMember("a")(state);
    expect(after.members.map((m) => m.id)).toEqual(["b"]);
    expect(after.activities).toBe(activities);
    expect(ownerName(state.members, "a")).toBe("Ann");
    expect(ownerName(after.members, "a")).toBe("Family");
    expect(ownerName(after.members, "")).toBe("Family");
  });

  it.each([
    ["Ann", true],
    [" Ann", true],
    ["   ", false],
    ["", false],
  ])("name %j can be saved: %s", (name, ok) => {
    expect(canSaveMember({ ...member("a"), name })).toBe(ok);
  });

  it.each([
    ["kid", "7", "Kid - 7 Yrs"],
    ["parent", "", "Parent"],
    ["other", "42", "Other - 42 Yrs"],
  ] as const)("role %s aged %j reads %s", (role, age, line) => {
    expect(roleLine({ role, age })).toBe(line);
  });
});

describe("invitations", () => {
  const household = { name: "The Parks", invite_code: "ABC234" };

  it.each([
    ["Jo", "Jo"],
    ["", "there"],
    ["  ", "there"],
  ])("a member named %j is greeted as %j", (name, greeting) => {
    expect(memberInvite({ name }, "jo@example.com", household)).toEqual({
      toEmail: "jo@example.com",
      memberName: greeting,
      householdName: "The Parks",
      inviteCode: "ABC234",
    });
  });

  it.each([
    [
      new Error("Edge Function returned a non-2xx status code"),
      "Edge Function returned a non-2xx status code",
    ],
    [new Error(""), "Could not send the invite."],
    ["plain text", "plain text"],
    [undefined, "Could not send the invite."],
  ])("failure %j shows %j", (error, text) => {
    expect(inviteErrorText(error)).toBe(text);
  });
});

describe("members from a damaged document", () => {
  it.each<[unknown, unknown, string]>([
    [undefined, undefined, ""],
    ["kid", 7, "Kid - 7 Yrs"],
    [3, "9", " - 9 Yrs"],
    ["parent", null, "Parent"],
  ])("role %j with age %j reads %j", (role, age, line) => {
    expect(roleLine({ role, age } as never)).toBe(line);
  });

  it.each<[unknown, boolean]>([
    [undefined, false],
    [42, false],
    ["Ana", true],
  ])("a member named %j can be saved: %s", (name, ok) => {
    expect(canSaveMember({ ...member("a"), name } as never)).toBe(ok);
  });

  it("edits the texts of a damaged member as texts and keeps the rest as stored", () => {
    const damaged = { id: "m2", name: 42, role: "grandparent", age: 7, color: null, email: 5 } as never;
    expect(editableMember(damaged)).toEqual({ id: "m2", name: "42", role: "grandparent", age: "7", color: null, email: "5" });
    expect(editableMember({ id: "m1" } as never)).toEqual({ id: "m1", name: "", age: "" });
    const whole = { ...member("a"), email: "a@example.com" };
    expect(editableMember(whole)).toEqual(whole);
  });
});

describe("membersById", () => {
  const first = { id: "a", name: "Ann", role: "kid", age: "", color: "#ec4899" } as const;
  const twin = { ...first, name: "Ann again" };
  const bo = { id: "b", name: "Bo", role: "kid", age: "", color: "#10b981" } as const;
  const memberOf = membersById([first, bo, twin]);

  it.each([
    ["a", "Ann"],
    ["b", "Bo"],
    ["gone", undefined],
    ["", undefined],
    [undefined, undefined],
  ])("finds %j as %j, the same as memberById", (id, name) => {
    expect(memberOf(id)?.name).toBe(name);
    expect(memberOf(id)).toBe(memberById([first, bo, twin], id));
  });
});

import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { HouseholdRef } from "../kit/section";
import { renderScreen } from "../testing/screenHarness";
import type { FamilyState, Member } from "../state/types";
import { MemberEditor } from "./MemberEditor";
import { MembersPage } from "./MembersPage";

/** For text queries: the visible line, not the screen-reader line that repeats it. */
const shownOnly = "script, style, [role=status]";

const household: HouseholdRef = { id: "h1", name: "The Lees", invite_code: "ABC234" };
const ann: Member = { id: "ann", name: "Ann Lee", role: "kid", age: "7", color: "#ec4899" };

function renderMembers(initial: Partial<FamilyState>) {
  return renderScreen((props) => <MembersPage {...props} household={household} />, initial);
}

const dialog = () => screen.getByRole("dialog");
const nameBox = () => within(dialog()).getByPlaceholderText(/^e\.g\. /);

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("MembersPage", () => {
  it("adds the first member with the first colour, name stored as typed", () => {
    const latest = renderMembers({});
    expect(screen.getByText("No members yet")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Add the first member/ }));
    expect(within(dialog()).getByText("Add member")).toBeTruthy();
    const save = within(dialog()).getByRole("button", { name: "Save" });
    fireEvent.input(nameBox(), { target: { value: "  " } });
    expect(save).toHaveProperty("disabled", true);
    fireEvent.input(nameBox(), { target: { value: " Maya" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Kid" }));
    fireEvent.input(within(dialog()).getByRole("spinbutton"), { target: { value: "7" } });
    fireEvent.click(save);
    expect(latest.doc.members).toMatchObject([{ name: " Maya", role: "kid", age: "7", color: "#6366f1" }]);
    expect(screen.getByText("Kid - 7 Yrs")).toBeTruthy();
  });

  it("shows a long name whole: it wraps instead of being cut, and is in full on hover", () => {
    const name = "Grandma Josephine Abernathy-Whitfield";
    renderMembers({ members: [{ ...ann, id: "g", name }] });
    const shown = screen.getByText(name);
    expect(shown.className).not.toContain("truncate");
    expect(shown.className).toContain("break-words");
    expect(shown.getAttribute("title")).toBe(name);
  });

  it("edits in place and leaves the member unchanged on Cancel", () => {
    const latest = renderMembers({ members: [ann] });
    fireEvent.click(screen.getByRole("button", { name: /^Edit / }));
    expect(within(dialog()).getByText("Edit Ann Lee")).toBeTruthy();
    fireEvent.input(nameBox(), { target: { value: "Annie" } });
    // The title follows the member as given, not the text being typed.
    expect(within(dialog()).getByText("Edit Ann Lee")).toBeTruthy();
    fireEvent.click(within(dialog()).getByRole("button", { name: "Cancel" }));
    expect(latest.doc.members).toEqual([ann]);

    fireEvent.click(screen.getByRole("button", { name: /^Edit / }));
    expect(nameBox()).toHaveProperty("value", "Ann Lee"); // refilled, not the abandoned text
    fireEvent.click(within(dialog()).getByRole("button", { name: "Emerald" }));
    fireEvent.click(within(dialog()).getByRole("button", { name: "Save" }));
    expect(latest.doc.members).toEqual([{ ...ann, color: "#10b981" }]);
  });

  it("draws the icons of its buttons at the standard 20 pixels", () => {
    renderMembers({ members: [ann] });
    const sizes = Array.from(document.querySelectorAll("button svg"), (svg) => svg.getAttribute("width"));
    expect(sizes.length).toBeGreaterThanOrEqual(3); // add, edit, remove
    expect(new Set(sizes)).toEqual(new Set(["20"]));
  });

  it.each([
    [false, ["ann"]],
    [true, []],
  ])("removing asks first; answered %s leaves %j", (answer, ids) => {
    const ask = vi.fn(() => answer);
    vi.stubGlobal("confirm", ask);
    const latest = renderMembers({ members: [ann], activities: [] });
    fireEvent.click(screen.getByRole("button", { name: /^Remove / }));
    expect(ask).toHaveBeenCalledWith(
      'Remove this family member? Their items stay but will show as "Family".',
    );
    expect(latest.doc.members.map((m) => m.id)).toEqual(ids);
  });
});

describe("MemberEditor invitations", () => {
  function renderEditor(sendInvite: (invite: unknown) => Promise<void>, member: Member = ann) {
    const onSave = vi.fn();
    const view = render(
      <MemberEditor
        open
        member={member}
        household={household}
        onClose={() => {}}
        onSave={onSave}
        sendInvite={sendInvite}
      />,
    );
    const emailBox = () => within(dialog()).getByPlaceholderText(/@/);
    const sendButton = () => within(dialog()).getByRole("button", { name: /Send invite|Sending|Sent!/ });
    return { view, onSave, emailBox, sendButton };
  }

  it("sends, shows the states and goes back to idle when the address is edited", async () => {
    let finish = () => {};
    const sendInvite = vi.fn(() => new Promise<void>((done) => (finish = done)));
    const { emailBox, sendButton, onSave } = renderEditor(sendInvite, { ...ann, name: "" });
    expect(sendButton()).toHaveProperty("disabled", true);
    fireEvent.input(emailBox(), { target: { value: "gran@example.com" } });
    fireEvent.click(sendButton());
    expect(sendButton().textContent).toBe("Sending...");
    expect(sendButton()).toHaveProperty("disabled", true);
    expect(sendInvite).toHaveBeenCalledWith({
      toEmail: "gran@example.com",
      memberName: "there",
      householdName: "The Lees",
      inviteCode: "ABC234",
    });
    finish();
    await waitFor(() => expect(sendButton().textContent).toBe("Sent!"));
    expect(screen.getByText("Invite sent to gran@example.com.", { ignore: shownOnly })).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("Invite sent to gran@example.com.");
    expect(sendButton()).toHaveProperty("disabled", false);
    fireEvent.input(emailBox(), { target: { value: "gran2@example.com" } });
    expect(sendButton().textContent).toBe("Send invite");
    expect(screen.queryByText(/Invite sent to/)).toBeNull();
    expect(screen.getByRole("status").textContent).toBe("");
    // The address reaches the member only through Save.
    expect(onSave).not.toHaveBeenCalled();
    fireEvent.input(within(dialog()).getByPlaceholderText(/^e\.g\. /), { target: { value: "Gran" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Save" }));
    expect(onSave).toHaveBeenCalledWith({ ...ann, name: "Gran", email: "gran2@example.com" });
  });

  it.each([
    [
      new Error("Edge Function returned a non-2xx status code"),
      "Edge Function returned a non-2xx status code",
    ],
    [new Error(""), "Could not send the invite."],
  ])("a refused invitation shows %s as %j", async (failure, text) => {
    const { emailBox, sendButton } = renderEditor(() => Promise.reject(failure));
    fireEvent.input(emailBox(), { target: { value: "x@example.com" } });
    fireEvent.click(sendButton());
    await waitFor(() => expect(screen.getByText(text, { ignore: shownOnly })).toBeTruthy());
    expect(screen.getByText(text, { ignore: shownOnly }).className).toContain("text-rose-600");
    // Said once by the dialog's live line, out of sight of the button that has focus.
    expect(screen.getByRole("status").textContent).toBe(text);
    expect(sendButton().textContent).toBe("Send invite");
  });

  it("starts over when given another member, forgetting the invitation", async () => {
    const { view, emailBox, sendButton } = renderEditor(() => Promise.resolve());
    fireEvent.input(emailBox(), { target: { value: "x@example.com" } });
    fireEvent.click(sendButton());
    await waitFor(() => expect(sendButton().textContent).toBe("Sent!"));
    const bo: Member = { id: "bo", name: "Bo", role: "parent", age: "", color: "#10b981" };
    view.rerender(
      <MemberEditor open member={bo} household={household} onClose={() => {}} onSave={() => {}} />,
    );
    expect(within(dialog()).getByText("Edit Bo")).toBeTruthy();
    expect(emailBox()).toHaveProperty("value", "");
    expect(sendButton().textContent).toBe("Send invite");
  });

  it("offers no e-mail row without a household", () => {
    render(<MemberEditor open member={ann} household={null} onClose={() => {}} onSave={() => {}} />);
    expect(within(dialog()).queryByText("Email (optional)")).toBeNull();
  });
});

describe("MembersPage focus and names", () => {
  const bo: Member = { id: "bo", name: "Bo Lee", role: "parent", age: "", color: "#10b981" };
  const cy: Member = { id: "cy", name: "Cy Lee", role: "kid", age: "", color: "#06b6d4" };

  it("names each row's buttons by the member they act on", () => {
    renderMembers({ members: [ann, bo] });
    for (const name of ["Edit Ann Lee", "Remove Ann Lee", "Edit Bo Lee", "Remove Bo Lee"]) {
      expect(screen.getByRole("button", { name })).toBeTruthy();
    }
  });

  it.each<[string, Member[], string, string]>([
    ["the first", [ann, bo, cy], "Remove Ann Lee", "Edit Bo Lee"],
    ["a middle", [ann, bo, cy], "Remove Bo Lee", "Edit Cy Lee"],
    ["the last", [ann, bo, cy], "Remove Cy Lee", "Edit Bo Lee"],
    ["the only", [ann], "Remove Ann Lee", "Add member"],
  ])("after removing %s member, puts focus on the nearest row or the add button", (_which, members, remove, focused) => {
    vi.stubGlobal("confirm", () => true);
    renderMembers({ members });
    const button = screen.getByRole("button", { name: remove });
    button.focus();
    fireEvent.click(button);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: focused }));
  });

  it("puts focus on the add button after the first member is saved", () => {
    renderMembers({});
    const first = screen.getByRole("button", { name: /Add the first member/ });
    first.focus();
    fireEvent.click(first);
    fireEvent.input(nameBox(), { target: { value: "Maya" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Save" }));
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Add member" }));
  });

  it("gives focus back to the row's button after an edit", () => {
    renderMembers({ members: [ann, bo] });
    const edit = screen.getByRole("button", { name: "Edit Bo Lee" });
    edit.focus();
    fireEvent.click(edit);
    fireEvent.click(within(dialog()).getByRole("button", { name: "Save" }));
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Edit Bo Lee" }));
  });

  it("names the colour swatches by colour and the role buttons' group", () => {
    renderMembers({ members: [ann] });
    fireEvent.click(screen.getByRole("button", { name: "Edit Ann Lee" }));
    const swatches = within(dialog()).getByRole("group", { name: "Color" });
    expect(within(swatches).getByRole("button", { name: "Pink" }).getAttribute("aria-pressed")).toBe("true");
    expect(within(dialog()).getByRole("group", { name: "Role" })).toBeTruthy();
  });
});

describe("MembersPage with a large family", () => {
  const family = (count: number): Member[] =>
    Array.from({ length: count }, (_, i) => ({ id: `m${i}`, name: `Member ${i}`, role: "kid", age: "", color: "#ec4899" }));
  const cards = () => document.querySelectorAll("[data-member]").length;

  it.each([
    [11, 11, null],
    [100, 100, null],
    [250, 100, "Show 100 more of 150 members"],
  ])("of %d members draws %d cards at first", (count, drawn, button) => {
    renderMembers({ members: family(count) });
    expect(cards()).toBe(drawn);
    const more = screen.queryByRole("button", { name: /^Show \d+ more of / });
    expect(more?.textContent ?? null).toBe(button);
  });

  it("shows the rest on request, and a member further down can be edited", () => {
    renderMembers({ members: family(250) });
    fireEvent.click(screen.getByRole("button", { name: "Show all members" }));
    expect(cards()).toBe(250);
    fireEvent.click(screen.getByRole("button", { name: "Edit Member 240" }));
    expect(within(dialog()).getByDisplayValue("Member 240")).toBeTruthy();
  });
});

import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AuthUser } from "./authUser";
import { deferred } from "../testing/deferred";
import type { Household } from "./household";
import { HouseholdActions } from "./HouseholdActions";
import { HouseholdPanel, LiveFooterLine } from "./HouseholdPanel";
import { HouseholdSetupCard } from "./HouseholdSetupCard";
import type { SyncHealth, SyncProblem } from "./householdSync";
import { SignInCard } from "./SignInCard";
import { SyncBadge } from "./SyncBadge";

const user: AuthUser = { id: "u1", email: "ana@example.com" };
const home: Household = { id: "h1", name: "The Tavrennes", invite_code: "ABC234" };

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const isDisabled = (name: string | RegExp) => (button(name) as HTMLButtonElement).disabled;
const type = (element: HTMLElement, value: string) => fireEvent.input(element, { target: { value } });

/**
 * Waits until the screen has taken the operation's answer: the screen awaited the same promise
 * first, so its handler has run when this one does; then the drawing it asked for is flushed.
 * No clock and no polling are involved.
 */
async function settle(promise: Promise<unknown>): Promise<void> {
  await act(async () => {
    await promise.then(
      () => {},
      () => {},
    );
  });
}

describe("SignInCard", () => {
  it("sends the link, shows the sent view and goes back with the address kept", async () => {
    const answer = deferred<void>();
    const sendLink = vi.fn(() => answer.promise);
    render(<SignInCard sendLink={sendLink} />);
    const email = screen.getByPlaceholderText("you@example.com") as HTMLInputElement;
    expect(document.activeElement).toBe(email);
    expect(isDisabled("Send sign-in link")).toBe(true);
    type(email, "ana@example.com");
    fireEvent.click(button("Send sign-in link"));
    expect(sendLink).toHaveBeenCalledWith("ana@example.com");
    expect(isDisabled("Sending...")).toBe(true);
    answer.resolve();
    await settle(answer.promise);
    expect(screen.getByText("Check your inbox")).toBeTruthy();
    expect(screen.getByText("ana@example.com").tagName).toBe("STRONG");
    fireEvent.click(button("Use a different email"));
    expect((screen.getByPlaceholderText("you@example.com") as HTMLInputElement).value).toBe(
      "ana@example.com",
    );
  });

  it("does nothing on Enter in the empty field", () => {
    const sendLink = vi.fn(async () => {});
    render(<SignInCard sendLink={sendLink} />);
    fireEvent.submit(screen.getByPlaceholderText("you@example.com").closest("form")!);
    expect(sendLink).not.toHaveBeenCalled();
  });

  it.each([
    [new Error("Unable to validate email address: invalid format"), "Unable to validate email address: invalid format"],
    [new Error(""), "Could not send the link."],
  ])("shows a failure under the button: %s", async (failure, shown) => {
    const answer = deferred<void>();
    render(<SignInCard sendLink={() => answer.promise} />);
    type(screen.getByPlaceholderText("you@example.com"), "not an address");
    fireEvent.click(button("Send sign-in link"));
    answer.reject(failure);
    await settle(answer.promise);
    expect(screen.getByText(shown).className).toContain("#e11d48");
    expect(button("Send sign-in link")).toBeTruthy();
  });

  /** Draws the card, sends the link to ana@example.com and waits for the sent view. */
  async function sentView(verifyCode: (email: string, code: string) => Promise<void>) {
    const sent = Promise.resolve();
    render(<SignInCard sendLink={() => sent} verifyCode={verifyCode} />);
    type(screen.getByPlaceholderText("you@example.com"), "ana@example.com");
    fireEvent.click(button("Send sign-in link"));
    await settle(sent);
  }

  it("takes the code as digits, enables Verify at six and verifies with the address", async () => {
    const answer = deferred<void>();
    const verifyCode = vi.fn(() => answer.promise);
    await sentView(verifyCode);
    expect(screen.getByText("Or enter the 6-digit code from the email")).toBeTruthy();
    const box = screen.getByLabelText("6-digit code") as HTMLInputElement;
    type(box, "12a3-4");
    expect(box.value).toBe("1234");
    expect(isDisabled("Verify")).toBe(true);
    type(box, "Your code: 123 456 7");
    expect(box.value).toBe("123456");
    expect(isDisabled("Verify")).toBe(false);
    fireEvent.click(button("Verify"));
    expect(verifyCode).toHaveBeenCalledWith("ana@example.com", "123456");
    expect(isDisabled("Verifying...")).toBe(true);
    answer.resolve();
    await settle(answer.promise);
    expect(button("Verify")).toBeTruthy();
  });

  it.each([
    [new Error("Token has expired or is invalid"), "Token has expired or is invalid"],
    [{}, "Could not verify the code."],
  ])("shows a failed verification in the red line", async (failure, shown) => {
    const answer = deferred<void>();
    await sentView(() => answer.promise);
    type(screen.getByLabelText("6-digit code"), "654321");
    fireEvent.click(button("Verify"));
    answer.reject(failure);
    await settle(answer.promise);
    expect(screen.getByText(shown).className).toContain("#e11d48");
  });
});

describe("HouseholdSetupCard", () => {
  function renderCard(overrides: Partial<Parameters<typeof HouseholdSetupCard>[0]> = {}) {
    const setHousehold = vi.fn();
    const answer = Promise.resolve(home);
    const create = vi.fn(() => answer);
    const join = vi.fn(() => answer);
    const signOutUser = vi.fn(async () => {});
    render(
      <HouseholdSetupCard
        user={user}
        setHousehold={setHousehold}
        create={create}
        join={join}
        signOutUser={signOutUser}
        {...overrides}
      />,
    );
    return { setHousehold, create, join, signOutUser, answer };
  }

  it("limits the name to 100 characters and leaves no limit behind on the code box", () => {
    renderCard();
    const nameBox = screen.getByPlaceholderText('e.g. "The Tavrenne family"') as HTMLInputElement;
    expect(nameBox.maxLength).toBe(100);
    fireEvent.click(screen.getByRole("tab", { name: "Join with code" }));
    const codeBox = screen.getByPlaceholderText("ABC123") as HTMLInputElement;
    expect(codeBox).not.toBe(nameBox);
    expect(codeBox.getAttribute("maxlength")).toBeNull();
  });

  it("shows who is signed in and signs out", () => {
    const { signOutUser } = renderCard();
    expect(screen.getByText("ana@example.com")).toBeTruthy();
    fireEvent.click(button("Sign out"));
    expect(signOutUser).toHaveBeenCalled();
  });

  it.each([
    ["", "My family"],
    ["   ", "   "],
    ["The Lees", "The Lees"],
  ])("creates a household from the name %j as %j", async (typed, sent) => {
    const { create, setHousehold, answer } = renderCard();
    type(screen.getByPlaceholderText('e.g. "The Tavrenne family"'), typed);
    fireEvent.click(button("Create household"));
    expect(create).toHaveBeenCalledWith(sent, "u1");
    await settle(answer);
    expect(setHousehold).toHaveBeenCalledWith(home);
  });

  it("enables joining at the sixth character, in upper case, and sends the code", async () => {
    const { join, setHousehold, answer } = renderCard();
    fireEvent.click(screen.getByRole("tab", { name: "Join with code" }));
    const box = screen.getByPlaceholderText("ABC123") as HTMLInputElement;
    type(box, "abc23");
    expect(box.value).toBe("ABC23");
    expect(isDisabled("Join household")).toBe(true);
    type(box, "abc2345");
    expect(box.value).toBe("ABC234");
    expect(isDisabled("Join household")).toBe(false);
    fireEvent.click(button("Join household"));
    expect(join).toHaveBeenCalledWith("ABC234", "u1");
    await settle(answer);
    expect(setHousehold).toHaveBeenCalledWith(home);
  });

  it("keeps a join error across tabs and clears it when the next attempt starts", async () => {
    const joined = deferred<Household>();
    const created = deferred<Household>();
    renderCard({ join: () => joined.promise, create: () => created.promise });
    fireEvent.click(screen.getByRole("tab", { name: "Join with code" }));
    type(screen.getByPlaceholderText("ABC123"), "ZZZZZZ");
    fireEvent.click(button("Join household"));
    joined.reject(new Error("No household found with that code."));
    await settle(joined.promise);
    expect(screen.getByText("No household found with that code.")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Create household" }));
    expect(screen.getByText("No household found with that code.")).toBeTruthy();
    fireEvent.click(button("Create household"));
    expect(screen.queryByText("No household found with that code.")).toBeNull();
    expect(isDisabled("Creating...")).toBe(true);
    created.resolve(home);
    await settle(created.promise);
  });

  it.each([
    ["create", "Could not create household."],
    ["join", "Could not join household."],
  ])("falls back to a fixed text when %s fails without a message", async (tab, shown) => {
    const answer = deferred<Household>();
    renderCard({ create: () => answer.promise, join: () => answer.promise });
    if (tab === "join") {
      fireEvent.click(screen.getByRole("tab", { name: "Join with code" }));
      type(screen.getByPlaceholderText("ABC123"), "ABC234");
    }
    fireEvent.click(button(tab === "join" ? "Join household" : "Create household"));
    answer.reject(tab === "join" ? null : new Error(""));
    await settle(answer.promise);
    expect(screen.getByText(shown)).toBeTruthy();
  });
});

describe("HouseholdActions", () => {
  it("confirms before leaving and leaves", async () => {
    const leave = vi.fn(async () => {});
    render(<HouseholdActions leave={leave} signOutUser={async () => {}} />);
    fireEvent.click(button("Leave household"));
    expect(
      screen.getByText("Leave this household? You'll keep your local data and can join or create another one."),
    ).toBeTruthy();
    fireEvent.click(button("Yes, leave"));
    expect(leave).toHaveBeenCalledTimes(1);
    expect(isDisabled("Leaving...")).toBe(true);
    expect(isDisabled("Cancel")).toBe(true);
  });

  it("shows a failure, keeps it through Cancel and clears it at the next attempt", async () => {
    const refused = deferred<void>();
    const leave = vi
      .fn<() => Promise<void>>()
      .mockImplementationOnce(() => refused.promise)
      .mockImplementationOnce(() => new Promise(() => {}));
    render(<HouseholdActions leave={leave} signOutUser={async () => {}} />);
    fireEvent.click(button("Leave household"));
    fireEvent.click(button("Yes, leave"));
    refused.reject(new Error(""));
    await settle(refused.promise);
    expect(screen.getByText("Could not leave household.")).toBeTruthy();
    expect(button("Yes, leave")).toBeTruthy();
    fireEvent.click(button("Cancel"));
    expect(screen.queryByText("Could not leave household.")).toBeNull();
    fireEvent.click(button("Leave household"));
    expect(screen.getByText("Could not leave household.")).toBeTruthy();
    fireEvent.click(button("Yes, leave"));
    expect(screen.queryByText("Could not leave household.")).toBeNull();
  });
});

describe("household panel and badge", () => {
  it.each<[SyncHealth, SyncProblem | null, string, string]>([
    ["syncing", null, "Syncing", "Tap to show / hide invite code"],
    ["synced", null, "Synced", "Tap to show / hide invite code"],
    ["offline", "no-network", "Offline", "No network. Tap to show / hide invite code"],
    [
      "not-synced",
      "server-unreachable",
      "Not synced",
      "The household server cannot be reached. Tap to show / hide invite code",
    ],
    [
      "not-synced",
      "too-large",
      "Not synced",
      "The household document is too large for the server. Tap to show / hide invite code",
    ],
  ])("the badge when %s (%s) reads %s", (health, problem, text, title) => {
    render(<SyncBadge health={health} problem={problem} onToggleInviteCode={() => {}} />);
    expect(button(text).getAttribute("title")).toBe(title);
  });

  it.each<[SyncHealth, SyncProblem | null, string]>([
    ["synced", null, "Live across all family devices"],
    ["syncing", null, "Live across all family devices"],
    ["offline", "no-network", "Offline · No network"],
    ["not-synced", "too-large", "Not synced · The household document is too large for the server"],
  ])("the footer line when %s reads %s", (health, problem, text) => {
    render(<LiveFooterLine health={health} problem={problem} />);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("hides the invite code until asked, and the badge turns it over", () => {
    function Harness() {
      const [shown, setShown] = useState(false);
      return (
        <HouseholdPanel
          household={home}
          health="synced"
          problem={null}
          inviteCodeShown={shown}
          toggleInviteCode={() => setShown(!shown)}
          leave={async () => {}}
        />
      );
    }
    render(<Harness />);
    expect(screen.queryByText("ABC234")).toBeNull();
    fireEvent.click(button("Show invite code"));
    expect(screen.getByText("ABC234")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Show invite code" })).toBeNull();
    fireEvent.click(button("Synced"));
    expect(screen.queryByText("ABC234")).toBeNull();
  });
});

// Each onboarding step starts with focus in its first field, so a keyboard or a screen reader goes on
// from there; an error line is announced; the set-up tabs follow the tab pattern.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { HouseholdSetupCard } from "./HouseholdSetupCard";
import { SignInCard } from "./SignInCard";

afterEach(cleanup);

const user = { id: "u1", email: "ana@example.com" };

describe("onboarding focus", () => {
  it("moves focus from the address to the code once the link is sent", async () => {
    render(<SignInCard sendLink={async () => {}} verifyCode={async () => {}} linkError={() => null} />);
    const address = screen.getByRole("textbox");
    expect(document.activeElement).toBe(address);
    fireEvent.input(address, { target: { value: "ana@example.com" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Send sign-in link" }));
    });
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "6-digit code" }));
  });

  it("announces a failed send", async () => {
    render(
      <SignInCard
        sendLink={async () => {
          throw new Error("Mail is down");
        }}
        linkError={() => null}
      />,
    );
    fireEvent.input(screen.getByRole("textbox"), { target: { value: "ana@example.com" } });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Send sign-in link" }));
    });
    expect(screen.getByRole("alert").textContent).toContain("Mail is down");
  });

  it("starts household set-up in the name field, with tabs that answer the arrow keys", async () => {
    render(<HouseholdSetupCard user={user} setHousehold={() => {}} />);
    expect(document.activeElement).toBe(screen.getByPlaceholderText('e.g. "The Tavrenne family"'));
    const create = screen.getByRole("tab", { name: "Create household" });
    expect(screen.getByRole("tablist", { name: "Household set-up" })).toBeTruthy();
    expect(screen.getByRole("tabpanel", { name: "Create household" })).toBeTruthy();
    create.focus();
    await act(() => {
      fireEvent.keyDown(create, { key: "ArrowRight" });
    });
    const join = screen.getByRole("tab", { name: "Join with code" });
    expect(join.getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement).toBe(join);
    expect(screen.getByRole("tabpanel", { name: "Join with code" })).toBeTruthy();
  });
});

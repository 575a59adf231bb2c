// Where focus goes in the frame: into the drawer and the "More" sheet (modal dialogs) and back out, onto
// the new screen's heading after a section change, and past the navigation by the skip link.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { storageKey } from "../state/store";
import { MemoryStorage } from "../testing/memoryStorage";
import { readySync } from "../testing/readySync";
import { AppRoot } from "./AppRoot";

afterEach(cleanup);

async function start() {
  const storage = new MemoryStorage();
  storage.setItem(storageKey, JSON.stringify({}));
  render(<AppRoot storage={storage} createSync={readySync} />);
  await screen.findByRole("navigation", { name: "Main sections" });
}

const press = (key: string, shiftKey = false) =>
  act(() => {
    fireEvent.keyDown(document.activeElement ?? document.body, { key, shiftKey });
  });

describe.each([
  ["the drawer", "Toggle navigation", "Navigation"],
  ["the More sheet", "More", "More sections"],
])("%s", (_name, opener, dialogName) => {
  async function open() {
    await start();
    const button = screen.getByRole("button", { name: opener });
    button.focus();
    await act(() => {
      fireEvent.click(button);
    });
    return { button, dialog: screen.getByRole("dialog", { name: dialogName }) };
  }

  it("is a named modal dialog that takes focus", async () => {
    const { dialog } = await open();
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(dialog.contains(document.activeElement)).toBe(true);
  });

  it("keeps Tab and Shift+Tab inside", async () => {
    const { dialog } = await open();
    const buttons = within(dialog).getAllByRole("button");
    buttons[buttons.length - 1].focus();
    await press("Tab");
    expect(document.activeElement).toBe(buttons[0]);
    await press("Tab", true);
    expect(document.activeElement).toBe(buttons[buttons.length - 1]);
  });

  it("closes on Escape and gives focus back to its button", async () => {
    const { button } = await open();
    await press("Escape");
    expect(screen.queryByRole("dialog", { name: dialogName })).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it("puts focus on the chosen section's heading", async () => {
    const { dialog } = await open();
    await act(() => {
      fireEvent.click(within(dialog).getByRole("button", { name: "Members" }));
    });
    await act(() => new Promise((done) => setTimeout(done, 0)));
    expect(screen.queryByRole("dialog", { name: dialogName })).toBeNull();
    const heading = screen.getByRole("heading", { level: 1 });
    expect(heading.textContent).toBe("Members");
    expect(document.activeElement).toBe(heading);
  });
});

describe("the skip link", () => {
  it("comes first and moves focus past the navigation to the screen's heading", async () => {
    await start();
    const link = screen.getByRole("link", { name: "Skip to content" });
    const first = document.querySelector<HTMLElement>("a[href], button");
    expect(first).toBe(link);
    await act(() => {
      fireEvent.click(link);
    });
    expect(document.activeElement).toBe(screen.getByRole("heading", { level: 1 }));
  });
});

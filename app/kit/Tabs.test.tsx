import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it } from "vitest";
import { Tabs } from "./Tabs";

afterEach(cleanup);

const tabs = [
  { id: "create", label: "Create" },
  { id: "join", label: "Join" },
  { id: "help", label: "Help" },
] as const;
type Id = (typeof tabs)[number]["id"];

function Harness() {
  const [selected, setSelected] = useState<Id>("create");
  return (
    <Tabs label="Household set-up" tabs={tabs} selected={selected} onSelect={setSelected}>
      <p>panel of {selected}</p>
    </Tabs>
  );
}

const tab = (name: string) => screen.getByRole("tab", { name });

describe("Tabs", () => {
  it("is one tab stop, with its panel named by the chosen tab", () => {
    render(<Harness />);
    expect(screen.getByRole("tablist", { name: "Household set-up" })).toBeTruthy();
    expect(tabs.map(({ label }) => tab(label).tabIndex)).toEqual([0, -1, -1]);
    expect(tab("Create").getAttribute("aria-selected")).toBe("true");
    const panel = screen.getByRole("tabpanel", { name: "Create" });
    expect(panel.textContent).toBe("panel of create");
    expect(tab("Create").getAttribute("aria-controls")).toBe(panel.id);
  });

  it.each<[string, string[], string]>([
    ["ArrowRight moves on", ["ArrowRight"], "Join"],
    ["ArrowRight wraps from the last", ["End", "ArrowRight"], "Create"],
    ["ArrowLeft wraps from the first", ["ArrowLeft"], "Help"],
    ["End goes to the last", ["End"], "Help"],
    ["Home goes to the first", ["End", "Home"], "Create"],
    ["other keys do nothing", ["ArrowDown", "a"], "Create"],
  ])("%s, choosing and focusing the tab", (_name, keys, chosen) => {
    render(<Harness />);
    tab("Create").focus();
    for (const key of keys) fireEvent.keyDown(document.activeElement!, { key });
    expect(tab(chosen).getAttribute("aria-selected")).toBe("true");
    expect(tab(chosen).tabIndex).toBe(0);
    if (!keys.includes("ArrowDown")) expect(document.activeElement).toBe(tab(chosen));
    expect(screen.getByRole("tabpanel", { name: chosen })).toBeTruthy();
  });

  it("chooses a tab on a click", () => {
    render(<Harness />);
    fireEvent.click(tab("Help"));
    expect(screen.getByRole("tabpanel").textContent).toBe("panel of help");
  });
});

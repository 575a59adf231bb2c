// Every section screen of the frame's table, drawn as the frame draws it: over the default document and
// over a damaged one, with and without a household. A new section adds its line to `headings`.
import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { useLayoutEffect, useState } from "preact/hooks";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { HouseholdRef, SectionId } from "../kit/section";
import { defaultState } from "../state/defaults";
import { StateHolder } from "../state/holder";
import type { FamilyState } from "../state/types";
import { damagedDocument } from "../testing/damagedDocument";
import { sections } from "./navigation";
import { sectionReads, sectionScreens } from "./sections";

/** The level-one heading each section's screen shows. */
const headings: Record<SectionId, string> = {
  home: "Kinnest",
  calendar: "Calendar",
  activities: "Activities",
  chores: "Chores",
  shopping: "Shopping",
  finances: "Finances",
  goals: "Goals",
  education: "Education",
  reminders: "Reminders",
  family: "Members",
};

/** The sections whose screens open an add-and-edit dialog from an "Add ..." or "Edit" button. */
const withEditors: SectionId[] = ["activities", "family", "chores", "reminders", "finances", "goals"];

const household: HouseholdRef = { id: "h1", name: "The Tavrennes", invite_code: "ABC234" };

const documents: Array<[string, () => FamilyState]> = [
  ["the default document", defaultState],
  ["a damaged document", damagedDocument],
];

/** The document as a screen sees it, noting each branch the screen reads from it into `read`. */
function watched(doc: FamilyState, read: Set<string>): FamilyState {
  const note = (key: string | symbol) => typeof key === "string" && read.add(key);
  return new Proxy(doc, {
    get: (target, key, receiver) => (note(key), Reflect.get(target, key, receiver)),
    has: (target, key) => (note(key), Reflect.has(target, key)),
    ownKeys: (target) => (Reflect.ownKeys(target).forEach(note), Reflect.ownKeys(target)),
  });
}

function draw(id: SectionId, doc: FamilyState, withHousehold: boolean, read?: Set<string>) {
  const holder = new StateHolder(doc);
  const Screen = sectionScreens[id];
  function Harness() {
    const [state, setState] = useState(holder.current);
    useLayoutEffect(() => holder.subscribe((next) => setState(() => next)), []);
    return (
      <Screen
        state={read ? watched(state, read) : state}
        update={holder.update}
        setRoute={() => {}}
        household={withHousehold ? household : null}
      />
    );
  }
  render(<Harness />);
  return holder;
}

/** Every icon on the page is the kit's: its 24-unit grid, square, at a size the caller gave, hidden. */
function expectKitIcons() {
  const icons = [...document.querySelectorAll("svg")];
  for (const icon of icons) {
    const name = icon.getAttribute("data-icon");
    expect(name, icon.outerHTML.slice(0, 120)).toBeTruthy();
    expect(icon.getAttribute("viewBox")).toBe("0 0 24 24");
    const width = Number(icon.getAttribute("width"));
    expect(width).toBeGreaterThan(0);
    expect(icon.getAttribute("height")).toBe(String(width));
    expect(icon.getAttribute("aria-hidden")).toBe("true");
  }
  return icons;
}

/** The enabled "Add ..." and "Edit ..." buttons on the page. */
function editorOpeners(): HTMLElement[] {
  return screen
    .queryAllByRole("button")
    .filter((button) => /^(Edit|Add)\b/.test(button.getAttribute("aria-label") ?? button.textContent ?? ""))
    .filter((button) => !(button as HTMLButtonElement).disabled);
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("the section table", () => {
  it("has a screen and a heading line for every section", () => {
    const ids = sections.map((section) => section.id).sort();
    expect(Object.keys(sectionScreens).sort()).toEqual(ids);
    expect(Object.keys(headings).sort()).toEqual(ids);
  });

  describe.each(documents)("over %s", (_name, makeDocument) => {
    it.each(sections.map((section) => [section.id] as [SectionId]))("%s draws with its heading", (id) => {
      for (const withHousehold of [false, true]) {
        draw(id, makeDocument(), withHousehold);
        const heading = screen.getByRole("heading", { level: 1 });
        expect(heading.textContent?.trim()).toBe(headings[id]);
        expect(screen.getAllByRole("heading", { level: 1 })).toHaveLength(1);
        const header = heading.querySelector("svg");
        if (header) expect(header.getAttribute("width")).toBe("24");
        expectKitIcons();
        cleanup();
      }
    });

    // The frame draws a screen again only when one of its branches changed: a branch read but not
    // listed would show stale on that screen.
    it.each(sections.map((section) => [section.id] as [SectionId]))(
      "%s reads only the branches the frame redraws it for, also in its editors",
      (id) => {
        vi.stubGlobal("confirm", () => false);
        const read = new Set<string>();
        draw(id, makeDocument(), true, read);
        for (const opener of editorOpeners()) {
          if (!opener.isConnected) continue;
          fireEvent.click(opener);
          if (screen.queryByRole("dialog")) fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
        }
        expect(read.size).toBeGreaterThan(0);
        expect([...read].filter((branch) => !sectionReads[id].includes(branch as keyof FamilyState))).toEqual([]);
      },
    );

    it.each(sections.map((section) => [section.id] as [SectionId]))(
      "%s opens each of its editors and closes them again",
      (id) => {
        vi.stubGlobal("confirm", () => false);
        draw(id, makeDocument(), true);
        let opened = 0;
        for (const opener of editorOpeners()) {
          if (!opener.isConnected) continue;
          fireEvent.click(opener);
          const dialog = screen.queryByRole("dialog");
          if (!dialog) continue;
          opened += 1;
          expectKitIcons();
          fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
          expect(screen.queryByRole("dialog")).toBeNull();
        }
        // The damaged document has records of every kind, so each of these has something to edit.
        if (makeDocument === damagedDocument && withEditors.includes(id)) expect(opened).toBeGreaterThan(0);
      },
    );
  });
});

// Focus after a removal, across the section screens: it goes to the row that took the removed one's
// place (else the one before it), and to the screen's add control once no row is left; never to the body.
// Also the names of the rows' tick buttons, which say what they tick.
import { cleanup, fireEvent, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EducationScreen } from "../education/EducationScreen";
import { FinancesScreen } from "../money/FinancesScreen";
import { GoalsScreen } from "../money/GoalsScreen";
import { defaultState } from "../state/defaults";
import type { FamilyState, Member } from "../state/types";
import { ChoresScreen } from "../tasks/ChoresScreen";
import { RemindersScreen } from "../tasks/RemindersScreen";
import { ShoppingScreen } from "../tasks/ShoppingScreen";
import { renderScreen } from "../testing/screenHarness";

const ann: Member = { id: "ann", name: "Ann", role: "kid", age: "9", color: "#ec4899" };
const ids = ["first", "second", "third"];

interface Case {
  /** Draws the screen with a record for each of `ids`, on the view that lists them. */
  draw: () => void;
  /** The attribute that marks a record's row: `data-<key>`. */
  key: string;
  /** The button that removes the record `id` (the last one when a record has two rows). */
  remove: (id: string) => HTMLElement;
  /** The add control that takes focus when no row is left. */
  add: () => HTMLElement;
}

const lastButton = (name: string) => screen.getAllByRole("button", { name }).at(-1)!;
const draw = (Screen: (props: any) => any, initial: Partial<FamilyState>) =>
  renderScreen((props) => <Screen {...props} />, initial);

const cases: Record<string, Case> = {
  reminders: {
    draw: () =>
      draw(RemindersScreen, {
        members: [ann],
        reminders: ids.map((id, i) => ({
          id,
          memberId: "ann",
          title: id,
          datetime: `2026-03-1${i}T09:00:00.000Z`,
          repeat: "none" as const,
          done: false,
        })),
      }),
    key: "reminder",
    remove: (id) => lastButton(`Remove ${id}`),
    add: () => lastButton("Add reminder"),
  },
  chores: {
    draw: () =>
      draw(ChoresScreen, {
        members: [ann],
        chores: ids.map((id) => ({ id, title: id, assigneeId: "ann", recurrence: "daily" as const, days: [], points: 1, notes: "" })),
      }),
    key: "chore",
    remove: (id) => lastButton(`Remove ${id}`),
    add: () => screen.getAllByRole("button", { name: "Add chore" })[0],
  },
  shopping: {
    draw: () =>
      draw(ShoppingScreen, {
        members: [ann],
        shopping: ids.map((id) => ({
          id,
          name: id,
          category: "groceries" as const,
          purchased: false,
          addedAt: "2026-03-08T10:00:00.000Z",
        })),
      }),
    key: "item",
    remove: (id) => lastButton(`Remove ${id}`),
    add: () => screen.getByRole("textbox", { name: "Item" }),
  },
  transactions: {
    draw: () =>
      draw(FinancesScreen, {
        members: [ann],
        finances: {
          monthlyIncome: 0,
          categories: [],
          transactions: ids.map((id) => ({
            id,
            date: "2026-03-05",
            type: "expense" as const,
            amount: 10,
            note: id,
            categoryId: "groceries",
          })),
        },
      }),
    key: "transaction",
    remove: (id) => lastButton(`Delete transaction ${id}`),
    add: () => lastButton("Transaction"),
  },
  categories: {
    draw: () =>
      draw(FinancesScreen, {
        members: [ann],
        finances: {
          monthlyIncome: 0,
          categories: ids.map((id) => ({ id, name: id, budgeted: 10, color: "#10b981" })),
          transactions: [],
        },
      }),
    key: "category",
    remove: (id) => lastButton(`Delete category ${id}`),
    add: () => lastButton("Category"),
  },
  goals: {
    draw: () =>
      draw(GoalsScreen, {
        members: [ann],
        goals: ids.map((id) => ({
          id,
          memberId: "ann",
          category: "financial",
          title: id,
          description: "",
          targetDate: "",
          progress: 0,
          milestones: [],
        })),
      }),
    key: "goal",
    remove: (id) => lastButton(`Delete goal ${id}`),
    add: () => screen.getAllByRole("button", { name: "Add goal" })[0],
  },
  books: {
    draw: () => {
      draw(EducationScreen, {
        members: [ann],
        education: {
          ...defaultState().education,
          reading: ids.map((id) => ({ id, kidId: "ann", title: id, author: "", status: "reading" as const, progress: 0 })),
        },
      });
      fireEvent.click(screen.getByRole("tab", { name: "Reading" }));
    },
    key: "book",
    remove: (id) => lastButton(`Remove ${id}`),
    add: () => lastButton("Book"),
  },
};

/** The record ids of the rows of `key`, in the order drawn. */
const rowIds = (key: string) =>
  Array.from(document.querySelectorAll<HTMLElement>(`[data-${key}]`), (row) => row.getAttribute(`data-${key}`)!);

function removeByKeyboard(button: HTMLElement) {
  button.focus();
  fireEvent.click(button);
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 2, 8, 12, 0));
  vi.stubGlobal("confirm", () => true);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe.each(Object.entries(cases))("focus after removing on the %s screen", (_name, { draw, key, remove, add }) => {
  it.each([0, 1, 2])("puts focus in the row that took the place of row %i, else the one before it", (index) => {
    draw();
    const before = rowIds(key);
    expect(before).toHaveLength(ids.length);
    removeByKeyboard(remove(before[index]));
    const after = rowIds(key);
    expect(after).not.toContain(before[index]);
    const expected = after[Math.min(index, after.length - 1)];
    expect(document.activeElement?.closest(`[data-${key}]`)?.getAttribute(`data-${key}`)).toBe(expected);
  });

  it("puts focus on the add control once the last row is gone", () => {
    draw();
    for (const id of rowIds(key)) {
      removeByKeyboard(remove(id));
      expect(document.activeElement).not.toBe(document.body);
    }
    expect(rowIds(key)).toEqual([]);
    expect(document.activeElement).toBe(add());
  });
});

describe("the tick buttons say what they tick", () => {
  it.each([
    ["reminders", "Mark done first"],
    ["chores", "Toggle chore first"],
    ["shopping", "Mark purchased first"],
  ])("on the %s screen: %j", (name, button) => {
    cases[name].draw();
    expect(screen.getAllByRole("button", { name: button }).length).toBeGreaterThan(0);
    expect(screen.queryAllByRole("button", { name: button.replace(" first", "") })).toEqual([]);
  });
});

// The one table of the ten sections, in the order of every navigation list.
import type { IconName } from "../kit/Icon";
import type { SectionId } from "../kit/section";

export type { SectionId, SetRoute } from "../kit/section";

export interface Section {
  id: SectionId;
  label: string;
  icon: IconName;
  /** Where the narrow layout offers it: the bottom bar or the "More" sheet. */
  narrow: "bottom-bar" | "more-sheet";
}

export const sections: readonly Section[] = [
  { id: "home", label: "Home", icon: "home", narrow: "bottom-bar" },
  { id: "calendar", label: "Calendar", icon: "calendar", narrow: "bottom-bar" },
  { id: "activities", label: "Schedule", icon: "calendar", narrow: "more-sheet" },
  { id: "chores", label: "Chores", icon: "check", narrow: "bottom-bar" },
  { id: "shopping", label: "Shopping", icon: "wallet", narrow: "bottom-bar" },
  { id: "finances", label: "Finances", icon: "wallet", narrow: "more-sheet" },
  { id: "goals", label: "Goals", icon: "target", narrow: "more-sheet" },
  { id: "education", label: "Education", icon: "cap", narrow: "more-sheet" },
  { id: "reminders", label: "Reminders", icon: "bell", narrow: "more-sheet" },
  { id: "family", label: "Members", icon: "users", narrow: "more-sheet" },
];

export const bottomBarSections = sections.filter((s) => s.narrow === "bottom-bar");
export const moreSheetSections = sections.filter((s) => s.narrow === "more-sheet");

/** The section every start begins on. */
export const startSection: SectionId = "home";

export function isSectionId(value: string): value is SectionId {
  return sections.some((s) => s.id === value);
}

export function sectionById(id: SectionId): Section {
  const found = sections.find((s) => s.id === id);
  if (!found) throw new RangeError(`Unknown section: ${id}`);
  return found;
}

/** Whether the "More" button stands for the current section (it is one of the sheet's). */
export function isInMoreSheet(id: SectionId): boolean {
  return moreSheetSections.some((s) => s.id === id);
}

// Which screen each section shows. One line per section; an owner replaces its line with the real screen.
// Every screen receives SectionProps ({ state, update, setRoute, household }) and declares the part it uses.
import type { ComponentType } from "preact";
import { EducationScreen } from "../education/EducationScreen";
import { MembersPage } from "../family/MembersPage";
import { CalendarScreen } from "../schedule/CalendarScreen";
import { FinancesScreen } from "../money/FinancesScreen";
import { GoalsScreen } from "../money/GoalsScreen";
import { ScheduleScreen } from "../schedule/ScheduleScreen";
import { HomeDashboard } from "../home/HomeDashboard";
import { ChoresScreen } from "../tasks/ChoresScreen";
import { RemindersScreen } from "../tasks/RemindersScreen";
import { ShoppingScreen } from "../tasks/ShoppingScreen";
import { PageHeader } from "../kit/PageHeader";
import { sectionById, type SectionId } from "./navigation";
import type { SectionProps } from "../kit/section";
import type { FamilyState } from "../state/types";

/** The section's head alone, until its screen is built. */
function placeholder(id: SectionId): ComponentType<SectionProps> {
  const { label, icon } = sectionById(id);
  const Placeholder = () => <PageHeader icon={icon} title={label} />;
  Placeholder.displayName = `Placeholder(${id})`;
  return Placeholder;
}

export const sectionScreens: Record<SectionId, ComponentType<SectionProps>> = {
  home: HomeDashboard,
  calendar: CalendarScreen,
  activities: ScheduleScreen,
  chores: ChoresScreen,
  shopping: ShoppingScreen,
  finances: FinancesScreen,
  goals: GoalsScreen,
  education: EducationScreen,
  reminders: RemindersScreen,
  family: MembersPage,
};

/**
 * The branches of the document each screen reads. The frame draws a screen again only when one of
 * them (or the household) changed: a change that arrives from another device, or a background pass,
 * redraws nothing on a screen that does not show it. The section test holds each list to what the
 * screen really reads.
 */
export const sectionReads: Record<SectionId, readonly (keyof FamilyState)[]> = {
  home: ["members", "activities", "finances", "goals", "reminders"],
  calendar: ["members", "activities", "goals", "education", "reminders", "chores", "feeds"],
  activities: ["members", "activities"],
  chores: ["members", "chores", "choreLog"],
  shopping: ["members", "shopping"],
  finances: ["members", "finances"],
  goals: ["members", "goals"],
  education: ["members", "education"],
  reminders: ["members", "reminders"],
  family: ["members"],
};

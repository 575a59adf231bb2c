// What the frame hands to section screens: the section contract. `ScreenProps` ({ state, update }) is
// defined in app/state/holder.ts and re-exported here; a screen that needs more takes `SectionProps` or a
// part of it. The frame's table of sections (labels, icons, order) lives in app/frame/navigation.ts.
import type { ScreenProps } from "../state/holder";

export type { ScreenProps, Update } from "../state/holder";

/** The ten sections of the page, by the id the frame and the screens name them with. */
export type SectionId =
  | "home"
  | "calendar"
  | "activities"
  | "chores"
  | "shopping"
  | "finances"
  | "goals"
  | "education"
  | "reminders"
  | "family";

/** Switches the current section (a screen's way to send the user elsewhere). */
export type SetRoute = (id: SectionId) => void;

/** The fields of the current household that screens read; the cloud module's Household has them. */
export interface HouseholdRef {
  id: string;
  name: string;
  invite_code: string;
}

/** Everything the frame passes to every section screen; each screen declares the part it uses. */
export interface SectionProps extends ScreenProps {
  setRoute: SetRoute;
  /** The current household, or null while there is none. */
  household: HouseholdRef | null;
}

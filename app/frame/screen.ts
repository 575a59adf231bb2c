// What the frame hands to section screens. `ScreenProps` ({ state, update }) is defined in
// app/state/holder.ts and re-exported here; a screen that needs more takes `SectionProps` or a part of it.
import type { ScreenProps } from "../state/holder";
import type { SetRoute } from "./navigation";

export type { ScreenProps } from "../state/holder";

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

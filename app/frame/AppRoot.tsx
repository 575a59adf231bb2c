// The page's root: owns the family document and the frame's state, keeps the title, runs the start-up passes.
//
// Household cloud hook points (fill these; nothing else here needs to change):
//   1. After `useStateHolder`: create the household synchronisation from `holder`/`state`/`update`.
//   2. `household`: the current household it reports (null until there is one).
//   3. `slots`: the household panel, sync badge, household card and footer line (see FrameSlots);
//      `frame.inviteCodeShown` and `toggleInviteCode` are the invite-code-shown flag and its toggle.
//   4. The gate: return the loading line or the onboarding screen instead of `frameView` when it says so.
//      The frame's state lives here, so the section and open panels survive the gate switching away and back.
import { useEffect, useRef } from "preact/hooks";
import { householdSlots } from "./householdSlots";
import { HouseholdGate } from "../cloud/HouseholdGate";
import { useHouseholdSync, type CreateSync } from "../cloud/useHouseholdSync";
import { localDateKey } from "../state/dates";
import { useStateHolder } from "../state/holder";
import { Frame, type FrameSlots } from "./Frame";
import { SaveFailedBanner } from "./SaveFailedBanner";
import { useFrameState } from "./frameState";
import type { HouseholdRef } from "../kit/section";
import { runHouseholdPasses, runStartupPasses, startBackgroundPasses } from "./startup";
import { openReminderCount, pageTitle } from "./title";
import { useToday } from "./useToday";

export interface AppRootProps {
  /** Where the document is kept; window.localStorage unless given (tests pass their own). */
  storage?: Storage;
  /**
   * Builds the household synchronisation; the page's own (backend from the build settings) unless
   * given. Component tests pass `readySync` from app/testing/readySync.ts to start signed in with a
   * household (the frame then shows once the sync has answered, after a tick).
   */
  createSync?: CreateSync;
}

export function AppRoot({ storage, createSync }: AppRootProps) {
  // Loads the document; saves it after the first drawing and after every change (the first effect).
  const { holder, state, update, saveFailed } = useStateHolder(storage);
  const sync = useHouseholdSync(holder, createSync, () =>
    runHouseholdPasses(update, localDateKey(new Date())),
  );
  const { frame, dispatch, setRoute, toggleInviteCode } = useFrameState();

  // Then the title: at start and whenever the reminders change.
  useEffect(() => {
    document.title = pageTitle(openReminderCount(state.reminders));
  }, [state.reminders]);

  // Then, once, the start-up passes (the recurring transactions); they run again on the household's
  // document after its initial synchronisation (above).
  useEffect(() => {
    runStartupPasses(update, localDateKey(new Date()));
  }, []);

  // When a new day begins with the window open, the screen shown is drawn again for it and the
  // recurring transactions due in the new period are made, as a start on that day would.
  const today = useToday();
  const startDay = useRef(today);
  useEffect(() => {
    if (today === startDay.current) return;
    startDay.current = today;
    runStartupPasses(update, today);
  }, [today]);

  // And, for the life of the page, the background passes (the reminders' due check).
  useEffect(() => startBackgroundPasses(holder, setRoute), [holder]);

  const household: HouseholdRef | null = sync.household;
  const slots: FrameSlots = householdSlots(sync, frame.inviteCodeShown, toggleInviteCode);

  const frameView = (
    <Frame
      state={state}
      update={update}
      household={household}
      today={today}
      frame={frame}
      dispatch={dispatch}
      setRoute={setRoute}
      slots={slots}
    />
  );
  return (
    <>
      {saveFailed && <SaveFailedBanner />}
      <HouseholdGate sync={sync}>{frameView}</HouseholdGate>
    </>
  );
}

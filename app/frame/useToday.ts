// Today's calendar day for the screens: it turns over at the start of each local day while the window
// stays open, so a screen left on Home overnight shows the new day's figures without a change to the
// document. Timers may sleep with the machine, so the day is also read again whenever the window comes
// back into view or gets focus.
import { useEffect, useState } from "preact/hooks";
import { localDateKey, msUntilNextLocalDay } from "../state/dates";
import type { DateText } from "../state/types";

/** Today's local day, as a state that changes when the day does. */
export function useToday(now: () => Date = () => new Date()): DateText {
  const [today, setToday] = useState(() => localDateKey(now()));
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const check = () => {
      clearTimeout(timer);
      const moment = now();
      setToday(localDateKey(moment));
      // A little past the turn, so the timer never wakes a moment before the new day.
      timer = setTimeout(check, msUntilNextLocalDay(moment) + 50);
    };
    check();
    const onVisible = () => {
      if (document.visibilityState === "visible") check();
    };
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("focus", check);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("focus", check);
    };
  }, []);
  return today;
}

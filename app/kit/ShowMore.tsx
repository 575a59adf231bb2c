// Long lists draw their first items and a button for the rest: a family document can hold thousands of
// members, and drawing a card for each at once holds up the page for seconds.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { formatCount } from "../state/format";
import { Button } from "./Button";

/** How many items a long list draws at first and adds per "Show more". */
export const listStep = 100;

export interface ShownCount {
  /** How many of the items to draw: the first `shown` ones. */
  shown: number;
  /** How many are not drawn. */
  hidden: number;
  total: number;
  step: number;
  /** Whether the person has asked for more than the first step. */
  expanded: boolean;
  showMore: () => void;
  showAll: () => void;
}

/** The number of items a long list of `total` draws, growing by `step` on request. */
export function useShownCount(total: number, step: number = listStep): ShownCount {
  const [limit, setLimit] = useState(step);
  const shown = Math.min(limit, total);
  return {
    shown,
    hidden: total - shown,
    total,
    step,
    expanded: limit > step,
    showMore: () => setLimit(shown + step),
    showAll: () => setLimit(Math.max(total, step)),
  };
}

/** "Show 100 more of 49,900": the texts of the buttons under a long list. */
export function showMoreText(hidden: number, step: number): string {
  return `Show ${formatCount(Math.min(step, hidden))} more of ${formatCount(hidden)}`;
}

export function shownAllText(total: number): string {
  return `Showing all ${formatCount(total)}`;
}

export interface ShowMoreProps {
  list: ShownCount;
  /** What the items are, for screen readers: "members" gives "Show 100 more of 49,900 members". */
  noun?: string;
}

/**
 * The buttons under a long list; nothing while the list is short. Once everything is shown, a line says so
 * and takes the focus the vanished button had, so a keyboard stays where the list ends.
 */
export function ShowMore({ list, noun }: ShowMoreProps) {
  const done = useRef<HTMLParagraphElement>(null);
  const hadFocus = useRef(false);
  useLayoutEffect(() => {
    if (list.hidden === 0 && hadFocus.current) done.current?.focus();
    hadFocus.current = false;
  }, [list.hidden]);
  const press = (show: () => void) => () => {
    hadFocus.current = true;
    show();
  };
  const named = noun ? ` ${noun}` : "";

  if (list.hidden === 0) {
    if (!list.expanded) return null;
    return (
      <p ref={done} tabIndex={-1} class="mt-3 text-center text-sm text-slate-500 focus:outline-none" data-shown-all>
        {shownAllText(list.total)}
        {named}
      </p>
    );
  }
  return (
    <div class="mt-3 flex flex-wrap items-center justify-center gap-2" data-show-more>
      <Button variant="neutral" onClick={press(list.showMore)}>
        {showMoreText(list.hidden, list.step)}
        {named}
      </Button>
      {list.hidden > list.step && (
        <Button variant="ghost" onClick={press(list.showAll)}>
          Show all{named}
        </Button>
      )}
    </div>
  );
}

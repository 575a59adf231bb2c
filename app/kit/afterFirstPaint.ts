import { useEffect, useState } from "preact/hooks";

/**
 * False during the component's first drawing and true from right after that drawing was painted
 * (effects run after the frame); always true when `enabled` is false. A part nobody can see at first
 * (a row's buttons before the pointer is over the row) is drawn then, and a long screen appears a
 * frame sooner.
 */
export function useAfterFirstPaint(enabled = true): boolean {
  const [painted, setPainted] = useState(!enabled);
  useEffect(() => {
    if (!painted) setPainted(true);
  }, []);
  return painted;
}

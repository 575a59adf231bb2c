import { useCallback, useRef } from "preact/hooks";

/**
 * A function that stays the same object for the life of the component and always calls the latest
 * `handler`: rows drawn with it as their handler are not drawn again only because their list was.
 */
export function useStableCallback<A extends unknown[], R>(handler: (...args: A) => R): (...args: A) => R {
  const latest = useRef(handler);
  latest.current = handler;
  return useCallback((...args: A) => latest.current(...args), []);
}

import { useState } from "preact/hooks";

let last = 0;

/**
 * An id for an element, unique in the page and kept for the component's life. Preact's `useId` counts
 * per render root, and a dialog is drawn in a root of its own at the end of the body, so its ids would
 * repeat the frame's.
 */
export function useUniqueId(): string {
  const [id] = useState(() => `k${(++last).toString(36)}`);
  return id;
}

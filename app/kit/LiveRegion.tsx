import type { ComponentChildren } from "preact";

export interface LiveRegionProps {
  /** What is said; a change of it is announced, politely, after what is being read. */
  children?: ComponentChildren;
}

/**
 * A line for screen readers alone that announces what changes out of sight (the household's sync state,
 * a saved export). It stays in the page, so that a change of its text is heard.
 */
export function LiveRegion({ children }: LiveRegionProps) {
  return (
    <div role="status" aria-live="polite" aria-atomic="true" class="sr-only">
      {children}
    </div>
  );
}

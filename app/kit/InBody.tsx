import { render, type ComponentChildren } from "preact";
import { useLayoutEffect, useState } from "preact/hooks";

/**
 * Draws `children` into an element of its own at the end of the page's body, above everything the
 * frame draws, and takes them out with it. They are drawn in the same task as the component, right
 * after it, and again each time it is drawn. Ids inside must come from `useUniqueId`.
 */
export function InBody({ children }: { children: ComponentChildren }) {
  const [host] = useState(() => document.createElement("div"));
  useLayoutEffect(() => {
    document.body.appendChild(host);
    return () => {
      render(null, host);
      host.remove();
    };
  }, [host]);
  useLayoutEffect(() => {
    render(<>{children}</>, host);
  });
  return null;
}

// For component tests of section screens: draws a screen over a real document holder, so that
// every `update` the screen makes changes the document and redraws the screen, as in the page.
import { render } from "@testing-library/preact";
import type { VNode } from "preact";
import { useLayoutEffect, useState } from "preact/hooks";
import { defaultState } from "../state/defaults";
import { StateHolder, type ScreenProps } from "../state/holder";
import type { FamilyState } from "../state/types";

export interface RenderedScreen {
  /** The current document, after every change the screen has made. */
  readonly doc: FamilyState;
}

/** Draws `draw` over the default document with `initial` laid over it. */
export function renderScreen(
  draw: (props: ScreenProps) => VNode,
  initial: Partial<FamilyState> = {},
): RenderedScreen {
  const holder = new StateHolder({ ...defaultState(), ...initial });
  function Harness() {
    const [doc, setDoc] = useState(holder.current);
    useLayoutEffect(() => holder.subscribe((next) => setDoc(() => next)), []);
    return draw({ state: doc, update: holder.update });
  }
  render(<Harness />);
  return {
    get doc() {
      return holder.current;
    },
  };
}

import { join, resolve } from "node:path";
import { cleanup, render, screen } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it } from "vitest";
import { importsOf, pageSources } from "../testing/importEdges";
import { Field } from "./Field";
import { InBody } from "./InBody";
import { Modal } from "./Modal";

afterEach(cleanup);

describe("InBody", () => {
  function Holder({ shown, text }: { shown: boolean; text: string }) {
    return <main>{shown && <InBody><p data-testid="layer">{text}</p></InBody>}</main>;
  }

  it("draws its children at the end of the body, again with new ones, and takes them out with it", () => {
    const { container, rerender } = render(<Holder shown text="one" />);
    const layer = screen.getByTestId("layer");
    expect(container.contains(layer)).toBe(false);
    expect(document.body.lastElementChild?.contains(layer)).toBe(true);
    rerender(<Holder shown text="two" />);
    expect(screen.getByTestId("layer")).toBe(layer);
    expect(layer.textContent).toBe("two");
    rerender(<Holder shown={false} text="two" />);
    expect(screen.queryByTestId("layer")).toBeNull();
    expect(document.body.children).toHaveLength(1);
  });

  it("keeps its children's own state while they are drawn again", () => {
    function Counter() {
      const [n, setN] = useState(0);
      return <button onClick={() => setN(n + 1)}>{`pressed ${n}`}</button>;
    }
    const { rerender } = render(<Holder shown text="" />);
    rerender(<main><InBody><Counter /></InBody></main>);
    screen.getByRole("button").click();
    rerender(<main><InBody><Counter /></InBody></main>);
    expect(screen.getByRole("button").textContent).toBe("pressed 1");
  });
});

describe("a dialog's ids", () => {
  it("never repeat the ids of the page behind it, so each caption names its own box", () => {
    render(
      <div>
        <Field label="Behind">
          <input />
        </Field>
        <Modal open onClose={() => {}} title="Edit">
          <Field label="Inside">
            <input />
          </Field>
        </Modal>
      </div>,
    );
    const behind = screen.getByRole("textbox", { name: "Behind" });
    const inside = screen.getByRole("textbox", { name: "Inside" });
    expect(behind).not.toBe(inside);
    expect(screen.getByRole("dialog", { name: "Edit" })).toBeTruthy();
  });
});

describe("the page's sources", () => {
  const root = resolve(import.meta.dirname, "../..");

  it("do not import Preact's compatibility layer, which rewrites the props of every element drawn", () => {
    const found = [...pageSources(root, join(root, "app")), ...pageSources(root, join(root, "web"))]
      .flatMap(importsOf)
      .filter((line) => line.specifier === "preact/compat" || line.specifier.startsWith("preact/compat/"));
    expect(found).toEqual([]);
  });
});

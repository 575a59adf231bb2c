import { cleanup, render, screen, waitFor } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it } from "vitest";
import { memo, sameProps } from "./memo";

afterEach(cleanup);

describe("sameProps", () => {
  const shared = { id: 1 };
  it.each([
    [{}, {}, true],
    [{ a: 1, b: "x" }, { a: 1, b: "x" }, true],
    [{ a: shared }, { a: shared }, true],
    [{ a: { id: 1 } }, { a: { id: 1 } }, false],
    [{ a: 1 }, { a: 2 }, false],
    [{ a: 1 }, { a: 1, b: 2 }, false],
    [{ a: 1, b: undefined }, { a: 1 }, false],
    [{ a: NaN }, { a: NaN }, false],
  ])("%j against %j: %s", (before, now, same) => {
    expect(sameProps(before, now)).toBe(same);
  });
});

describe("memo", () => {
  function setUp(same?: (before: { label: string; n: number }, now: { label: string; n: number }) => boolean) {
    const drawn: string[] = [];
    const Row = memo(function Row({ label, n }: { label: string; n: number }) {
      drawn.push(`${label}${n}`);
      return <li>{`${label} ${n}`}</li>;
    }, same);
    let setParent: (next: { label: string; n: number; tick: number }) => void = () => {};
    function Parent() {
      const [state, set] = useState({ label: "a", n: 1, tick: 0 });
      setParent = set;
      return (
        <ul data-tick={state.tick}>
          <Row label={state.label} n={state.n} />
        </ul>
      );
    }
    render(<Parent />);
    return { drawn, set: (next: { label: string; n: number; tick: number }) => setParent(next) };
  }

  it("draws the component again only when a prop changes", async () => {
    const { drawn, set } = setUp();
    expect(drawn).toEqual(["a1"]);
    set({ label: "a", n: 1, tick: 1 });
    await waitFor(() => expect(screen.getByRole("list").dataset.tick).toBe("1"));
    expect(drawn).toEqual(["a1"]);
    set({ label: "a", n: 2, tick: 2 });
    expect(await screen.findByText("a 2")).toBeTruthy();
    expect(drawn).toEqual(["a1", "a2"]);
  });

  it("asks the given comparison whether the props are the same", async () => {
    const { drawn, set } = setUp((before, now) => before.label === now.label);
    set({ label: "a", n: 5, tick: 1 });
    await waitFor(() => expect(screen.getByRole("list").dataset.tick).toBe("1"));
    expect(screen.getByText("a 1")).toBeTruthy();
    set({ label: "b", n: 5, tick: 2 });
    expect(await screen.findByText("b 5")).toBeTruthy();
    expect(drawn).toEqual(["a1", "b5"]);
  });
});

import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { ShowMore, showMoreText, useShownCount } from "./ShowMore";

afterEach(cleanup);

describe("showMoreText", () => {
  it.each([
    [49_900, 100, "Show 100 more of 49,900"],
    [150, 100, "Show 100 more of 150"],
    [7, 100, "Show 7 more of 7"],
    [1_234_567, 250, "Show 250 more of 1,234,567"],
  ])("%d hidden in steps of %d reads %j", (hidden, step, text) => {
    expect(showMoreText(hidden, step)).toBe(text);
  });
});

function Numbers({ total, step }: { total: number; step?: number }) {
  const list = useShownCount(total, step);
  return (
    <div>
      <ul>
        {Array.from({ length: list.shown }, (_, i) => (
          <li key={i}>item {i}</li>
        ))}
      </ul>
      <ShowMore list={list} noun="items" />
    </div>
  );
}

const drawn = () => screen.queryAllByRole("listitem").length;

describe("a long list", () => {
  it.each([0, 1, 11, 100])("draws all %d items of a short list and no button", (total) => {
    render(<Numbers total={total} />);
    expect(drawn()).toBe(total);
    expect(screen.queryAllByRole("button")).toHaveLength(0);
    expect(screen.queryByText(/Showing all/)).toBeNull();
  });

  it("draws the first step and shows more, step by step, keeping focus on the button", () => {
    render(<Numbers total={250} />);
    expect(drawn()).toBe(100);
    const more = screen.getByRole("button", { name: "Show 100 more of 150 items" });
    more.focus();
    fireEvent.click(more);
    expect(drawn()).toBe(200);
    // The same button, now for what is left; focus stays on it.
    expect(document.activeElement).toBe(more);
    expect(more.textContent).toBe("Show 50 more of 50 items");
    // Fewer than a step left: no separate "Show all".
    expect(screen.queryByRole("button", { name: "Show all items" })).toBeNull();

    fireEvent.click(more);
    expect(drawn()).toBe(250);
    expect(screen.queryAllByRole("button")).toHaveLength(0);
    // The button is gone; the line that says all are shown takes its focus.
    const done = screen.getByText("Showing all 250 items");
    expect(document.activeElement).toBe(done);
  });

  it("shows everything at once with Show all", () => {
    render(<Numbers total={1_500} step={100} />);
    expect(drawn()).toBe(100);
    expect(screen.getByRole("button", { name: "Show 100 more of 1,400 items" })).toBeTruthy();
    const all = screen.getByRole("button", { name: "Show all items" });
    all.focus();
    fireEvent.click(all);
    expect(drawn()).toBe(1_500);
    expect(document.activeElement).toBe(screen.getByText("Showing all 1,500 items"));
  });

  it("follows a list that grows or shrinks under it", () => {
    const { rerender } = render(<Numbers total={120} step={10} />);
    expect(drawn()).toBe(10);
    rerender(<Numbers total={5} step={10} />);
    expect(drawn()).toBe(5);
    expect(screen.queryAllByRole("button")).toHaveLength(0);
    rerender(<Numbers total={30} step={10} />);
    expect(drawn()).toBe(10);
    expect(screen.getByRole("button", { name: "Show 10 more of 20 items" })).toBeTruthy();
  });
});

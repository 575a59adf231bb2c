import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it, vi } from "vitest";
import { localDateKey } from "../state/dates";
import { Modal } from "./Modal";
import { StandardInput, StandardSelect } from "./StandardInput";

afterEach(cleanup);

/** A box of the given kind over a stored value, as an editor holds it. */
function Holder({ type, start, seen }: { type: "date" | "time"; start: string; seen: string[] }) {
  const [value, setValue] = useState(start);
  return (
    <StandardInput
      type={type}
      aria-label="box"
      value={value}
      onInput={(e) => {
        seen.push(e.currentTarget.value);
        setValue(e.currentTarget.value);
      }}
    />
  );
}

const box = () => screen.getByLabelText("box") as HTMLInputElement;

/** Focus leaves the box (the box listens for blur; focusout follows it as in a browser). */
function leave(element: HTMLElement) {
  fireEvent.blur(element);
  fireEvent.focusOut(element);
}

describe("the date box", () => {
  it("takes typed digits and stores the date once it is complete", () => {
    const seen: string[] = [];
    render(<Holder type="date" start="" seen={seen} />);
    expect(box().value).toBe("");
    expect(box().getAttribute("placeholder")).toBe("YYYY-MM-DD");
    let typed = "";
    for (const key of "19850412") {
      typed = box().value + key;
      fireEvent.input(box(), { target: { value: typed } });
    }
    expect(box().value).toBe("1985-04-12");
    expect(seen).toEqual(["1985-04-12"]);
  });

  it("stores nothing for a half-typed date and puts the last date back on leaving", () => {
    const seen: string[] = [];
    render(<Holder type="date" start="2015-03-10" seen={seen} />);
    fireEvent.input(box(), { target: { value: "2015-0" } });
    leave(box());
    expect(box().value).toBe("2015-03-10");
    fireEvent.input(box(), { target: { value: "20150231" } });
    leave(box());
    expect(seen).toEqual([]);
    expect(box().value).toBe("2015-03-10");
    fireEvent.input(box(), { target: { value: "" } });
    expect(seen).toEqual([""]);
  });

  it("picks from a calendar; Escape closes the calendar, not the dialog around it", () => {
    const seen: string[] = [];
    const onClose = vi.fn();
    render(
      <Modal open onClose={onClose} title="Edit">
        <Holder type="date" start="1985-04-12" seen={seen} />
      </Modal>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Choose from a calendar" }));
    const year = screen.getByRole("combobox", { name: "Year" }) as HTMLSelectElement;
    expect(year.value).toBe("1985");
    expect(document.activeElement?.getAttribute("aria-label")).toBe("12 April 1985");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.queryByRole("combobox", { name: "Year" })).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Choose from a calendar" }));
    fireEvent.change(screen.getByRole("combobox", { name: "Year" }), { target: { value: "1990" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Month" }), { target: { value: "2" } });
    fireEvent.click(screen.getByRole("button", { name: "28 February 1990" }));
    expect(seen).toEqual(["1990-02-28"]);
    expect(box().value).toBe("1990-02-28");
    expect(document.activeElement).toBe(box());
  });

  it("opens the calendar on this month when the box is empty", () => {
    render(<Holder type="date" start="" seen={[]} />);
    fireEvent.click(screen.getByRole("button", { name: "Choose from a calendar" }));
    const [year, month] = localDateKey().split("-").map(Number);
    expect((screen.getByRole("combobox", { name: "Year" }) as HTMLSelectElement).value).toBe(String(year));
    expect((screen.getByRole("combobox", { name: "Month" }) as HTMLSelectElement).value).toBe(String(month));
  });

  it("shows a value set from outside", () => {
    const { rerender } = render(<StandardInput type="date" aria-label="box" value="2026-01-02" />);
    rerender(<StandardInput type="date" aria-label="box" value="2027-03-04" />);
    expect(box().value).toBe("2027-03-04");
    rerender(<StandardInput type="date" aria-label="box" value="" />);
    expect(box().value).toBe("");
  });
});

describe("the time box", () => {
  it("shows the cards' form and stores 24-hour times", () => {
    const seen: string[] = [];
    render(<Holder type="time" start="18:30" seen={seen} />);
    expect(box().value).toBe("6:30 pm");
    fireEvent.input(box(), { target: { value: "7:15 am" } });
    leave(box());
    expect(seen).toEqual(["07:15"]);
    expect(box().value).toBe("7:15 am");
    fireEvent.input(box(), { target: { value: "1945" } });
    leave(box());
    expect(box().value).toBe("7:45 pm");
    fireEvent.input(box(), { target: { value: "soon" } });
    leave(box());
    expect(box().value).toBe("7:45 pm");
    expect(seen).toEqual(["07:15", "19:45"]);
  });

  it("is empty without a time", () => {
    render(<Holder type="time" start="" seen={[]} />);
    expect(box().value).toBe("");
  });
});

describe("the drop-down list", () => {
  it("keeps the text boxes' look with the kit's chevron instead of the native arrow", () => {
    const { container } = render(
      <StandardSelect aria-label="list" value="b">
        <option value="a">A</option>
        <option value="b">B</option>
      </StandardSelect>,
    );
    const select = screen.getByRole("combobox", { name: "list" });
    expect(select.className).toContain("appearance-none");
    expect(select.className).toContain("rounded-xl");
    expect(container.querySelector("svg")).not.toBeNull();
  });
});

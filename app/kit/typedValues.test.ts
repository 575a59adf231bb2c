import { describe, expect, it } from "vitest";
import { readTypedDate, readTypedTime, showTypedTime } from "./typedValues";

describe("the date box", () => {
  it.each([
    ["", "", ""],
    ["1", "1", null],
    ["1985", "1985", null],
    ["19850", "1985-0", null],
    ["198504", "1985-04", null],
    ["1985041", "1985-04-1", null],
    ["19850412", "1985-04-12", "1985-04-12"],
    ["1985-04-12", "1985-04-12", "1985-04-12"],
    ["1985/4/12", "1985-04-12", "1985-04-12"],
    ["1985-4-", "1985-04-", null],
    ["1985.04.3.", "1985-04-03", "1985-04-03"],
    ["1985-", "1985-", null],
    ["1985-04-", "1985-04-", null],
    ["1985041299", "1985-04-12", "1985-04-12"],
    ["20260230", "2026-02-30", null],
    ["20280229", "2028-02-29", "2028-02-29"],
    ["20270229", "2027-02-29", null],
    ["  2026-12-21 ", "2026-12-21", "2026-12-21"],
  ])("%j shows %j and means %j", (typed, text, value) => {
    expect(readTypedDate(typed)).toEqual({ text, value });
  });

  it("reads a birthday in 1985 from eight keystrokes, one at a time", () => {
    let shown = "";
    for (const key of "19850412") shown = readTypedDate(shown + key).text;
    expect(readTypedDate(shown).value).toBe("1985-04-12");
  });
});

describe("the time box", () => {
  it.each([
    ["", ""],
    ["6:30 pm", "18:30"],
    ["6:30pm", "18:30"],
    ["6:30 p.m.", "18:30"],
    ["6pm", "18:00"],
    ["630 p", "18:30"],
    ["12 am", "00:00"],
    ["12:15 pm", "12:15"],
    ["18:30", "18:30"],
    ["1830", "18:30"],
    ["0630", "06:30"],
    ["6:30", "06:30"],
    ["00:00", "00:00"],
    ["6", null],
    ["63", null],
    ["630", null],
    ["6:3", null],
    ["24:00", null],
    ["13 pm", null],
    ["6:75", null],
    ["noon", null],
  ])("%j means %j", (typed, value) => {
    expect(readTypedTime(typed)).toBe(value);
  });

  it("shows stored times as the cards do and reads them back", () => {
    for (const value of ["00:00", "07:05", "12:00", "18:30", "23:59"]) {
      expect(readTypedTime(showTypedTime(value))).toBe(value);
    }
    expect(showTypedTime("18:30")).toBe("6:30 pm");
    expect(showTypedTime("")).toBe("");
  });
});

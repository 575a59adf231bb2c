import { afterEach, describe, expect, it } from "vitest";
import { canScrollWithin, keyScrollDirection, lockPageScroll } from "./scrollLock";

afterEach(() => {
  document.body.replaceChildren();
});

/** An element with the given overflow and scroll metrics (the test DOM lays nothing out). */
function scroller(overflowY: string, metrics: { height: number; client: number; top: number }, overflowX = "visible") {
  const element = document.createElement("div");
  element.style.overflowY = overflowY;
  element.style.overflowX = overflowX;
  Object.defineProperty(element, "scrollHeight", { value: metrics.height });
  Object.defineProperty(element, "clientHeight", { value: metrics.client });
  Object.defineProperty(element, "scrollTop", { value: metrics.top, writable: true });
  Object.defineProperty(element, "scrollWidth", { value: metrics.height });
  Object.defineProperty(element, "clientWidth", { value: metrics.client });
  Object.defineProperty(element, "scrollLeft", { value: metrics.top, writable: true });
  return element;
}

/** A dialog holding `part`, which holds a button; all in the page. */
function dialogAround(part: HTMLElement) {
  const dialog = document.createElement("div");
  const button = document.createElement("button");
  part.append(button);
  dialog.append(part);
  document.body.append(dialog);
  return { dialog, button };
}

describe("canScrollWithin", () => {
  it.each([
    ["a body with room below, scrolled down", "auto", { height: 900, client: 300, top: 0 }, { dx: 0, dy: 1 }, true],
    ["a body at its end, scrolled down", "auto", { height: 900, client: 300, top: 600 }, { dx: 0, dy: 1 }, false],
    ["a body at its end, scrolled up", "auto", { height: 900, client: 300, top: 600 }, { dx: 0, dy: -1 }, true],
    ["a body at its top, scrolled up", "auto", { height: 900, client: 300, top: 0 }, { dx: 0, dy: -1 }, false],
    ["a body that fits", "auto", { height: 300, client: 300, top: 0 }, { dx: 0, dy: 1 }, false],
    ["content that overflows without scrolling", "visible", { height: 900, client: 300, top: 0 }, { dx: 0, dy: 1 }, false],
    ["a clipped part", "hidden", { height: 900, client: 300, top: 0 }, { dx: 0, dy: 1 }, false],
    ["a body that scrolls, asked sideways", "auto", { height: 900, client: 300, top: 0 }, { dx: 1, dy: 0 }, false],
  ] as const)("%s: %s", (_, overflow, metrics, direction, expected) => {
    const { button, dialog } = dialogAround(scroller(overflow, metrics));
    expect(canScrollWithin(button, dialog, direction)).toBe(expected);
  });

  it("scrolls sideways only where the part scrolls sideways", () => {
    const { button, dialog } = dialogAround(scroller("hidden", { height: 900, client: 300, top: 0 }, "auto"));
    expect(canScrollWithin(button, dialog, { dx: 1, dy: 0 })).toBe(true);
    expect(canScrollWithin(button, dialog, { dx: -1, dy: 0 })).toBe(false);
  });

  it("never asks past the dialog, and nothing outside it may scroll", () => {
    const page = scroller("auto", { height: 5000, client: 800, top: 0 });
    const dialog = document.createElement("div");
    const button = document.createElement("button");
    const outside = document.createElement("button");
    dialog.append(button);
    page.append(dialog, outside);
    document.body.append(page);
    expect(canScrollWithin(button, dialog, { dx: 0, dy: 1 })).toBe(false);
    expect(canScrollWithin(outside, dialog, { dx: 0, dy: 1 })).toBe(false);
    expect(canScrollWithin(page, page, { dx: 0, dy: 1 })).toBe(true);
    expect(canScrollWithin(null, dialog, { dx: 0, dy: 1 })).toBe(false);
  });
});

describe("keyScrollDirection", () => {
  const plain = { shiftKey: false, altKey: false, ctrlKey: false, metaKey: false };
  const make = (html: string) => {
    document.body.innerHTML = html;
    return document.body.querySelector("[data-target]") ?? document.body;
  };
  it.each([
    ["PageDown", plain, "<button data-target>Save</button>", { dx: 0, dy: 1 }],
    ["End", plain, "<a href='#' data-target>Link</a>", { dx: 0, dy: 1 }],
    ["ArrowUp", plain, "<div tabindex='-1' data-target></div>", { dx: 0, dy: -1 }],
    ["ArrowLeft", plain, "<button data-target>Save</button>", { dx: -1, dy: 0 }],
    [" ", plain, "<div tabindex='-1' data-target></div>", { dx: 0, dy: 1 }],
    [" ", { ...plain, shiftKey: true }, "<a href='#' data-target>Link</a>", { dx: 0, dy: -1 }],
    [" ", plain, "<button data-target>Save</button>", null],
    [" ", plain, "<div role='checkbox' tabindex='0'><span data-target>x</span></div>", null],
    ["ArrowDown", plain, "<input data-target>", null],
    ["PageDown", plain, "<textarea data-target></textarea>", null],
    ["ArrowDown", plain, "<select data-target><option>a</option></select>", null],
    ["End", plain, "<div contenteditable='true'><p data-target>x</p></div>", null],
    ["ArrowDown", { ...plain, altKey: true }, "<button data-target>Save</button>", null],
    ["End", { ...plain, ctrlKey: true }, "<button data-target>Save</button>", null],
    ["Enter", plain, "<button data-target>Save</button>", null],
    ["Tab", plain, "<button data-target>Save</button>", null],
  ] as const)("%j with %j on %s", (key, modifiers, html, expected) => {
    expect(keyScrollDirection({ key, ...modifiers }, make(html))).toEqual(expected);
  });
});

describe("lockPageScroll", () => {
  const wheel = (target: Element, init: WheelEventInit = { deltaY: 120 }) => {
    const event = new WheelEvent("wheel", { bubbles: true, cancelable: true, ...init });
    // The test DOM's wheel events leave out the modifier keys.
    if (init.ctrlKey) Object.defineProperty(event, "ctrlKey", { value: true });
    target.dispatchEvent(event);
    return event.defaultPrevented;
  };
  const key = (target: Element, k: string) => {
    const event = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true });
    target.dispatchEvent(event);
    return event.defaultPrevented;
  };

  it("refuses what would scroll the page and leaves to the dialog what it can scroll, until released", () => {
    const body = scroller("auto", { height: 900, client: 300, top: 0 });
    const { dialog, button } = dialogAround(body);
    // Over the dialog's layer, behind the dialog.
    const behind = document.createElement("p");
    dialog.prepend(behind);
    const release = lockPageScroll(dialog, () => dialog);

    expect(wheel(behind)).toBe(true);
    expect(wheel(button)).toBe(false);
    expect(wheel(button, { deltaY: -120 })).toBe(true);
    expect(wheel(behind, { deltaY: 120, ctrlKey: true })).toBe(false);
    expect(key(button, "PageDown")).toBe(false);
    expect(key(button, "Home")).toBe(true);
    expect(key(document.body, "End")).toBe(true);

    release();
    expect(wheel(behind)).toBe(false);
    expect(key(document.body, "End")).toBe(false);
  });

  it("catches wheels on the layers only, holds while any nested lock is held, and counts a release once", () => {
    const { dialog: outerDialog } = dialogAround(document.createElement("div"));
    const { dialog: innerDialog, button } = dialogAround(document.createElement("div"));
    const outer = lockPageScroll(outerDialog, () => outerDialog);
    const inner = lockPageScroll(innerDialog, () => innerDialog);
    // The page's own parts are not listened to (the layers cover them).
    expect(wheel(document.body)).toBe(false);
    expect(wheel(outerDialog)).toBe(true);
    inner();
    inner();
    expect(wheel(button)).toBe(false);
    expect(key(document.body, "PageDown")).toBe(true);
    outer();
    expect(wheel(outerDialog)).toBe(false);
    expect(key(document.body, "PageDown")).toBe(false);
  });
});

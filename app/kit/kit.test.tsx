import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { render as preactRender } from "preact";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Button } from "./Button";
import { Field } from "./Field";
import { Icon, iconNames } from "./Icon";
import { IconButton } from "./IconButton";
import { MemberAvatar, memberInitials } from "./MemberAvatar";
import { Modal } from "./Modal";
import { StandardInput } from "./StandardInput";

afterEach(cleanup);

describe("MemberAvatar", () => {
  it.each([
    ["big sister", "BS"],
    ["Dad", "D"],
    ["big  sister", "BS"],
    ["", ""],
    ["anna maria lou", "AM"],
    [" leading", "L"],
  ])("initials of %j are %j", (name, initials) => {
    expect(memberInitials({ name })).toBe(initials);
  });

  it("shows the member's colour and name, or ? on the brand colour without a member", () => {
    const { container, rerender } = render(
      <MemberAvatar member={{ name: "big sister", color: "#ec4899" }} size={12} />,
    );
    const badge = container.firstElementChild as HTMLElement;
    expect(badge.textContent).toBe("BS");
    expect(badge.getAttribute("title")).toBe("big sister");
    expect(badge.style.width).toBe("48px");
    expect(badge.style.backgroundColor).toMatch(/#ec4899|rgb\(236, 72, 153\)/);
    // White reaches only 3.5:1 on pink: the initials are dark.
    expect(badge.style.color).toMatch(/#0f172a|rgb\(15, 23, 42\)/);

    rerender(<MemberAvatar member={null} />);
    const empty = container.firstElementChild as HTMLElement;
    expect(empty.textContent).toBe("?");
    expect(empty.style.width).toBe("36px");
    // The brand colour a shade darker, where the white "?" reaches 4.5:1.
    expect(empty.style.backgroundColor).toMatch(/#6164ec|rgb\(97, 100, 236\)/);
    expect(empty.style.color).toMatch(/#ffffff|rgb\(255, 255, 255\)/);
  });

  it.each<[unknown]>([[undefined], [42], [null], [["Bo"]]])("draws no initials for a name stored as %j", (name) => {
    expect(memberInitials({ name } as never)).toBe("");
  });
});

describe("Icon", () => {
  it("knows the nineteen shapes", () => {
    expect(iconNames).toHaveLength(19);
  });

  it("draws a name outside the set as an empty icon of the same size", () => {
    const { container } = render(
      <>
        <Icon name="bell" size={24} />
        <Icon name="no-such-icon" size={24} />
      </>,
    );
    const [bell, unknown] = Array.from(container.querySelectorAll("svg"));
    expect(bell.childElementCount).toBe(2);
    expect(unknown.childElementCount).toBe(0);
    for (const svg of [bell, unknown]) {
      expect([svg.getAttribute("width"), svg.getAttribute("height")]).toEqual(["24", "24"]);
      expect(svg.getAttribute("aria-hidden")).toBe("true");
    }
  });
});

describe("Button", () => {
  it("ignores presses while disabled and is of type button", () => {
    const onClick = vi.fn();
    render(
      <Button disabled onClick={onClick}>
        Save
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    fireEvent.click(button);
    button.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    expect(onClick).not.toHaveBeenCalled();
    expect(button.type).toBe("button");
  });

  it("passes presses and attributes through while enabled", () => {
    const onClick = vi.fn();
    render(
      <form onSubmit={() => onClick("submitted")}>
        <Button variant="ghost" title="Tip" onClick={() => onClick("pressed")}>
          Go
        </Button>
      </form>,
    );
    fireEvent.click(screen.getByTitle("Tip"));
    expect(onClick.mock.calls).toEqual([["pressed"]]);
  });

  it("draws its icon before the text", () => {
    render(<Button icon="plus">Add member</Button>);
    const button = screen.getByRole("button", { name: "Add member" });
    expect(button.firstElementChild?.getAttribute("data-icon")).toBe("plus");
    expect(button.lastChild?.textContent).toBe("Add member");
  });
});

describe("IconButton", () => {
  it.each([
    [{}, "inline-flex shrink-0 items-center justify-center h-9 w-9 rounded-lg p-2 text-slate-500 hover:bg-slate-100"],
    [
      { tone: "danger" as const },
      "inline-flex shrink-0 items-center justify-center h-9 w-9 rounded-lg p-2 text-rose-500 hover:bg-rose-50",
    ],
    [
      { size: "compact" as const },
      "inline-flex shrink-0 items-center justify-center h-7 w-7 rounded-md p-1 text-slate-500 hover:bg-slate-100",
    ],
  ])("with %j is drawn as %s", (look, classes) => {
    render(<IconButton label="Edit" icon="pencil" {...look} />);
    const button = screen.getByRole("button", { name: "Edit" });
    expect(button.getAttribute("class")).toBe(classes);
    expect(button.getAttribute("title")).toBe("Edit");
  });

  it("shows its icon, never submits a form, and passes presses", () => {
    const onClick = vi.fn();
    render(<IconButton label="Remove" icon="trash" tone="danger" onClick={onClick} />);
    const button = screen.getByRole("button", { name: "Remove" }) as HTMLButtonElement;
    expect(button.type).toBe("button");
    expect(button.querySelector("svg")?.getAttribute("data-icon")).toBe("trash");
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it("asked to, draws its icon only after the first painting, being there and named from the start", async () => {
    const host = document.createElement("div");
    document.body.append(host);
    // Drawn as the page draws, outside the tests' act(), so that effects wait for the frame.
    preactRender(
      <>
        <IconButton label="Edit" target="Dishes" icon="pencil" size="compact" iconAfterPaint />
        <IconButton label="Remove" target="Dishes" icon="trash" size="compact" />
      </>,
      host,
    );
    const [later, atOnce] = Array.from(host.querySelectorAll("button"));
    expect(later.getAttribute("aria-label")).toBe("Edit Dishes");
    expect(later.querySelector("svg")).toBeNull();
    expect(atOnce.querySelector("svg")?.getAttribute("data-icon")).toBe("trash");
    await waitFor(() => expect(later.querySelector("svg")?.getAttribute("data-icon")).toBe("pencil"));
    preactRender(null, host);
    host.remove();
  });
});

describe("Field", () => {
  it("focuses its control when the caption is pressed", () => {
    render(
      <Field label="Name" hint="As it should appear">
        <StandardInput value="" />
      </Field>,
    );
    fireEvent.click(screen.getByText("Name"));
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Name" }));
  });

  it("does not press a button control", () => {
    const onClick = vi.fn();
    render(
      <Field label="Role">
        <button type="button" onClick={onClick}>
          Parent
        </button>
      </Field>,
    );
    fireEvent.click(screen.getByText("Role"));
    expect(onClick).not.toHaveBeenCalled();
    expect(document.activeElement?.textContent).toBe("Parent");
  });
});

describe("Modal", () => {
  function Editor({ onClose }: { onClose?: () => void }) {
    const [open, setOpen] = useState(false);
    const close = () => {
      onClose?.();
      setOpen(false);
    };
    return (
      <div>
        <button type="button" onClick={() => setOpen(true)}>
          Open editor
        </button>
        <Modal open={open} onClose={close} title="Edit Sam" footer={<Button onClick={close}>Save</Button>}>
          <input aria-label="Name" />
        </Modal>
      </div>
    );
  }

  it("draws nothing while closed", () => {
    render(<Modal open={false} onClose={() => {}} title="Hidden" />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("calls onClose on Escape and locks the page's scrolling only while open", () => {
    const onClose = vi.fn();
    // A wheel over the page behind (while open, the dialog's dimming layer covers it): whether the page
    // refused to scroll.
    const behind = () => screen.queryByRole("dialog")?.parentElement ?? screen.getByText("Open editor");
    const wheelRefused = () => !fireEvent.wheel(behind(), { deltaY: 120 });
    document.body.style.overflow = "auto";
    render(<Editor onClose={onClose} />);
    expect(wheelRefused()).toBe(false);
    fireEvent.click(screen.getByText("Open editor"));
    expect(screen.getByRole("dialog", { name: "Edit Sam" })).toBeTruthy();
    expect(wheelRefused()).toBe(true);
    // The viewport's style is left alone: changing it would make the browser paint the whole page again.
    expect(document.body.style.overflow).toBe("auto");

    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(wheelRefused()).toBe(false);
  });

  it("moves focus inside, keeps it there and returns it to the opener", () => {
    render(<Editor />);
    const opener = screen.getByText("Open editor");
    opener.focus();
    fireEvent.click(opener);
    const name = screen.getByRole("textbox", { name: "Name" });
    expect(document.activeElement).toBe(name);

    const save = screen.getByRole("button", { name: "Save" });
    save.focus();
    fireEvent.keyDown(document, { key: "Tab" });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close" }));
    fireEvent.keyDown(document, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(save);

    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("closes only the innermost dialog on Escape", () => {
    const outer = vi.fn();
    const inner = vi.fn();
    render(
      <>
        <Modal open onClose={outer} title="Outer" />
        <Modal open onClose={inner} title="Inner" />
      </>,
    );
    fireEvent.keyDown(document, { key: "Escape" });
    expect(inner).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
  });
});

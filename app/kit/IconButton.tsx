import type { JSX } from "preact";
import { useAfterFirstPaint } from "./afterFirstPaint";
import { cx } from "./cx";
import { Icon, type IconName } from "./Icon";

/** "neutral" for actions such as editing, "danger" for removing. */
export type IconButtonTone = "neutral" | "danger";

/** "regular" beside a card's content, "compact" inside small rows. */
export type IconButtonSize = "regular" | "compact";

const toneLook: Record<IconButtonTone, string> = {
  neutral: "text-slate-500 hover:bg-slate-100",
  danger: "text-rose-500 hover:bg-rose-50",
};

// The size is the button's own, so that it does not change while its icon is drawn later.
const sizeLook: Record<IconButtonSize, string> = {
  regular: "h-9 w-9 rounded-lg p-2",
  compact: "h-7 w-7 rounded-md p-1",
};

export interface IconButtonProps {
  /** The tooltip ("Edit", "Remove"): what the button does. */
  label: string;
  /** What it acts on ("Maya Lee"): the name for assistive technology is "Edit Maya Lee". */
  target?: string;
  icon: IconName;
  /** "neutral" unless given. */
  tone?: IconButtonTone;
  /** "regular" unless given. */
  size?: IconButtonSize;
  onClick?: JSX.MouseEventHandler<HTMLButtonElement>;
  /**
   * For buttons hidden until the pointer is over their row: the icon is drawn right after the first
   * painting, so that a screen of such rows appears sooner. The button itself, its name and its size
   * are there from the start.
   */
  iconAfterPaint?: boolean;
}

/** A button showing only an icon, named by its tooltip and what it acts on. */
export function IconButton({
  label,
  target,
  icon,
  tone = "neutral",
  size = "regular",
  onClick,
  iconAfterPaint = false,
}: IconButtonProps) {
  const iconShown = useAfterFirstPaint(iconAfterPaint);
  const name = typeof target === "string" && target.trim() !== "" ? `${label} ${target.trim()}` : label;
  return (
    <button
      type="button"
      title={label}
      aria-label={name}
      class={cx("inline-flex shrink-0 items-center justify-center", sizeLook[size], toneLook[tone])}
      onClick={onClick}
    >
      {iconShown && <Icon name={icon} />}
    </button>
  );
}

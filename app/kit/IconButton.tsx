import type { JSX } from "preact";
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

const sizeLook: Record<IconButtonSize, string> = {
  regular: "rounded-lg p-2",
  compact: "rounded-md p-1",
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
}

/** A button showing only an icon, named by its tooltip and what it acts on. */
export function IconButton({ label, target, icon, tone = "neutral", size = "regular", onClick }: IconButtonProps) {
  const name = typeof target === "string" && target.trim() !== "" ? `${label} ${target.trim()}` : label;
  return (
    <button
      type="button"
      title={label}
      aria-label={name}
      class={cx(sizeLook[size], toneLook[tone])}
      onClick={onClick}
    >
      <Icon name={icon} />
    </button>
  );
}

import type { ComponentChildren, JSX } from "preact";
import { cx } from "./cx";
import { Icon, type IconName } from "./Icon";

export type ButtonVariant = "primary" | "ghost" | "soft" | "danger" | "neutral";

const variantLook: Record<ButtonVariant, string> = {
  primary: "bg-brand-600 text-white hover:bg-brand-700 shadow-soft",
  ghost: "bg-transparent text-slate-600 hover:bg-slate-100",
  soft: "bg-brand-50 text-brand-700 hover:bg-brand-100",
  danger: "bg-rose-50 text-rose-700 hover:bg-rose-100",
  neutral: "bg-white text-slate-700 hover:bg-slate-50 border border-slate-200",
};

export type ButtonProps = Omit<JSX.HTMLAttributes<HTMLButtonElement>, "type" | "icon"> & {
  variant?: ButtonVariant;
  /** An icon drawn before the content. */
  icon?: IconName;
  /** "button" unless given, so that a button inside a form never submits it by itself. */
  type?: "button" | "submit" | "reset";
  disabled?: boolean;
  children?: ComponentChildren;
};

export function Button({
  variant = "primary",
  icon,
  type = "button",
  disabled = false,
  class: extra,
  className,
  onClick,
  children,
  ...rest
}: ButtonProps) {
  return (
    <button
      {...rest}
      type={type}
      disabled={disabled}
      aria-disabled={disabled || undefined}
      onClick={(event) => {
        // A disabled button ignores presses, including ones dispatched by script.
        if (disabled) {
          event.preventDefault();
          return;
        }
        onClick?.(event);
      }}
      class={cx(
        "inline-flex items-center justify-center gap-1.5 whitespace-nowrap rounded-xl px-3.5 py-2",
        "text-sm font-medium transition-colors focus:outline-none focus-visible:ring-2",
        "focus-visible:ring-brand-600 focus-visible:ring-offset-1",
        "disabled:cursor-not-allowed disabled:opacity-50",
        variantLook[variant],
        extra as string | undefined,
        className as string | undefined,
      )}
    >
      {icon && <Icon name={icon} />}
      {children}
    </button>
  );
}

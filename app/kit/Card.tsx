import type { ComponentChildren, JSX } from "preact";
import { cx } from "./cx";

export type CardProps = JSX.HTMLAttributes<HTMLDivElement> & { children?: ComponentChildren };

/** A white panel with rounded corners and the soft shadow; the caller chooses the padding. */
export function Card({ class: extra, className, children, ...rest }: CardProps) {
  return (
    <div
      {...rest}
      class={cx("rounded-2xl bg-white shadow-soft", extra as string, className as string)}
    >
      {children}
    </div>
  );
}

// The kit's text colours and the surfaces each may sit on, with the focus ring's colour: the table the
// contrast tests hold to 4.5:1 for text and 3:1 for the ring. A colour used for small text anywhere in
// the page is one of these on one of its surfaces.
import { palette } from "./palette";

/** The page's own background behind cards (web/styles.css --color-page). */
export const pageBackground = "#f5f6fb";

export type Surface = "white" | "slate 50" | "page";

export interface TextTone {
  /** The Tailwind class. */
  class: string;
  color: string;
  on: readonly Surface[];
}

export const textTones = {
  heading: { class: "text-slate-900", color: palette.slate[900], on: ["white", "slate 50", "page"] },
  body: { class: "text-slate-700", color: palette.slate[700], on: ["white", "slate 50", "page"] },
  /** Second lines, hints, captions inside cards and panels. */
  quiet: { class: "text-slate-500", color: palette.slate[500], on: ["white", "slate 50"] },
  /** Second lines straight on the page background (a screen's subtitle). */
  quietOnPage: { class: "text-slate-600", color: palette.slate[600], on: ["white", "slate 50", "page"] },
  link: { class: "text-brand-700", color: palette.brand[700], on: ["white", "slate 50", "page"] },
  danger: { class: "text-rose-600", color: palette.rose[600], on: ["white"] },
  success: { class: "text-emerald-700", color: palette.emerald[700], on: ["white", "slate 50", "page"] },
} satisfies Record<string, TextTone>;

/** Every focus ring: brand 600. */
export const focusRingColor = palette.brand[600];

import { colorName } from "../state/palettes";
import { cx } from "./cx";

export interface ColorSwatchesProps {
  /** The group's name ("Color"). */
  label: string;
  colors: readonly string[];
  chosen: string;
  onChoose: (color: string) => void;
}

/** A labelled row of round colour buttons, each named by its colour's name, the chosen one pressed. */
export function ColorSwatches({ label, colors, chosen, onChoose }: ColorSwatchesProps) {
  return (
    <div class="flex flex-wrap gap-2" role="group" aria-label={label}>
      {colors.map((color) => (
        <button
          key={color}
          type="button"
          aria-label={colorName(color)}
          title={colorName(color)}
          aria-pressed={chosen === color}
          class={cx(
            "h-8 w-8 rounded-full ring-2 ring-offset-2 focus:outline-none focus-visible:ring-brand-600",
            chosen === color ? "ring-slate-900" : "ring-transparent",
          )}
          style={{ backgroundColor: color }}
          onClick={() => onChoose(color)}
        />
      ))}
    </div>
  );
}

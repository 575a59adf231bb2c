// The look of a goal's category chip: the category's colour on a pale wash of itself (the colour with
// the alpha byte 22). Several category colours are too light to read as small text on that wash, so
// the text takes the least darker shade of the colour that reaches 4.5:1 on it.
import { contrastRatio, textContrast } from "../kit/contrast";

/** The wash: `color` at alpha 0x22 over white, as the page shows it. */
function washOverWhite(color: string): string {
  const alpha = 0x22 / 255;
  const channels = [1, 3, 5].map((at) => parseInt(color.slice(at, at + 2), 16));
  return `#${channels.map((c) => Math.round(c * alpha + 255 * (1 - alpha)).toString(16).padStart(2, "0")).join("")}`;
}

function darken(color: string, share: number): string {
  const channels = [1, 3, 5].map((at) => parseInt(color.slice(at, at + 2), 16));
  return `#${channels.map((c) => Math.round(c * (1 - share)).toString(16).padStart(2, "0")).join("")}`;
}

/** Text and background of a chip in `color` (#rrggbb). */
export function tintedChipStyle(color: string): { color: string; backgroundColor: string } {
  const backgroundColor = color + "22";
  if (!/^#[0-9a-f]{6}$/i.test(color)) return { color, backgroundColor };
  const wash = washOverWhite(color);
  let text = color;
  for (let share = 0.02; contrastRatio(text, wash) < textContrast && share < 1; share += 0.02) {
    text = darken(color, share);
  }
  return { color: text, backgroundColor };
}

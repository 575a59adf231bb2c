// Colour contrast as WCAG 2.1 measures it, for the colours the kit chooses in code: the initials on a
// member's colour, and the tests that hold the kit's text colours to their surfaces.

/** The relative luminance of a #rrggbb colour (0 for black, 1 for white); null for anything else. */
export function relativeLuminance(hex: string): number | null {
  const match = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex.trim());
  if (!match) return null;
  const [r, g, b] = match.slice(1).map((part) => {
    const channel = parseInt(part, 16) / 255;
    return channel <= 0.04045 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** The contrast ratio of two #rrggbb colours, from 1 to 21; 1 when either is unreadable. */
export function contrastRatio(a: string, b: string): number {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  if (la === null || lb === null) return 1;
  const [light, dark] = la > lb ? [la, lb] : [lb, la];
  return (light + 0.05) / (dark + 0.05);
}

/** What small text needs on its surface; large text (18.66 px bold, 24 px) and focus rings need 3. */
export const textContrast = 4.5;
export const largeTextContrast = 3;

/** White, and the dark ink (slate 900) for initials on the light colours. */
export const lightInk = "#ffffff";
export const darkInk = "#0f172a";

/** The colour of initials on `background`: white where white reaches 4.5:1, else the dark ink. */
export function initialsInk(background: string): string {
  if (contrastRatio(lightInk, background) >= textContrast) return lightInk;
  return contrastRatio(darkInk, background) >= contrastRatio(lightInk, background) ? darkInk : lightInk;
}

/** `hex` mixed with black by `share` (0 to 1). */
function darken(hex: string, share: number): string {
  const channels = [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
  return `#${channels.map((c) => Math.round(c * (1 - share)).toString(16).padStart(2, "0")).join("")}`;
}

/**
 * The colour an avatar is drawn in for a member colour: the colour itself, unless it lies in the middle
 * band where neither white nor dark initials reach 4.5:1 (indigo and violet do); then the least darker
 * shade of it on which white does. The member's stored colour is never changed.
 */
export function badgeShade(color: string): string {
  if (relativeLuminance(color) === null) return color;
  if (contrastRatio(initialsInk(color), color) >= textContrast) return color;
  for (let share = 0.02; share < 1; share += 0.02) {
    const shade = darken(color, share);
    if (contrastRatio(lightInk, shade) >= textContrast) return shade;
  }
  return "#000000";
}

/**
 * The style of a chip or badge of text on a record's colour (a member's, a category's, a feed's): that
 * colour, a shade darker where it must be, with the ink that reads on it at 4.5:1.
 */
export function colorChipStyle(color: string): { backgroundColor: string; color: string } {
  // A calendar month draws a chip per record, in a few colours: each colour's style is found once.
  let style = chipStyles.get(color);
  if (!style) {
    const background = badgeShade(relativeLuminance(color) === null ? "#6366f1" : color);
    style = { backgroundColor: background, color: initialsInk(background) };
    if (chipStyles.size >= 1000) chipStyles.clear();
    chipStyles.set(color, style);
  }
  return { ...style };
}

const chipStyles = new Map<string, { backgroundColor: string; color: string }>();

/** Colours members take in turn, #rrggbb. */
export const memberColors: readonly string[] = [
  "#6366f1",
  "#ec4899",
  "#f59e0b",
  "#10b981",
  "#06b6d4",
  "#8b5cf6",
  "#ef4444",
  "#14b8a6",
  "#3b82f6",
  "#84cc16",
];

/** Colours offered for budget categories and school subjects. */
export const categoryColors: readonly string[] = [
  "#6366f1",
  "#10b981",
  "#f59e0b",
  "#06b6d4",
  "#ec4899",
  "#8b5cf6",
  "#ef4444",
  "#14b8a6",
];

/** What each palette colour is called where a name says it (a swatch's name for a screen reader). */
export const colorNames: Readonly<Record<string, string>> = {
  "#6366f1": "Indigo",
  "#ec4899": "Pink",
  "#f59e0b": "Amber",
  "#10b981": "Emerald",
  "#06b6d4": "Cyan",
  "#8b5cf6": "Violet",
  "#ef4444": "Red",
  "#14b8a6": "Teal",
  "#3b82f6": "Blue",
  "#84cc16": "Lime",
};

/** The colour's name, or the colour as written when it has none. */
export function colorName(color: string): string {
  return colorNames[color.toLowerCase()] ?? color;
}

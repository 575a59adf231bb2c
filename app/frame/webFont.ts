// The page's face is Inter. A system that has it installed draws with it straight away; on one
// that lacks it the web-font service's style sheet is linked after the first drawing, so the
// family list shows at once in the system's UI face and switches to Inter when (and if) the
// service answers. The page never waits for the service: offline it is simply never reached.

export const webFontFamily = "Inter";
export const webFontSheet =
  "https://fonts.googleapis.com/css2?family=Inter:wght@400;500;600;700;800&display=swap";

/** The width of a sample text set in the given CSS font. */
export type MeasureText = (font: string) => number;

/**
 * Whether the system has a face of this family: text set in it falls back to the generic face
 * (and measures the same) only when it is missing. Two generic faces, in case one happens to
 * measure like the family.
 */
export function isFontInstalled(family: string, measure: MeasureText): boolean {
  return ["monospace", "serif"].some(
    (generic) => measure(`72px "${family}", ${generic}`) !== measure(`72px ${generic}`),
  );
}

/** A measure through a canvas of the given document; null where the document has no 2D canvas. */
export function canvasMeasure(doc: Document): MeasureText | null {
  const context = doc.createElement("canvas").getContext?.("2d");
  if (!context) return null;
  return (font) => {
    context.font = font;
    return context.measureText("mmmmmmmmmmlliWW@#0123").width;
  };
}

/**
 * Links the service's style sheet unless the system has Inter (or it is linked already).
 * Returns whether it added the link.
 */
export function linkWebFontUnlessInstalled(doc: Document, measure: MeasureText | null): boolean {
  if (measure && isFontInstalled(webFontFamily, measure)) return false;
  if (doc.head.querySelector(`link[href="${webFontSheet}"]`)) return false;
  const link = doc.createElement("link");
  link.rel = "stylesheet";
  link.href = webFontSheet;
  doc.head.append(link);
  return true;
}

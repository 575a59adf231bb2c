// Texts of records as the screens show them. A damaged or foreign document may hold a number, null or
// an object where a text belongs; such a value shows as the number or as nothing.

export function shownText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return "";
}

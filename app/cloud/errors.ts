// Error texts of the household operations, composed from what the data API reports.

/** The fields the data API reports with a failure; any of them may be empty or missing. */
export interface ReportedError {
  message?: string | null;
  details?: string | null;
  hint?: string | null;
  code?: string | null;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/**
 * "<prefix>: <message> — <details> — <hint> — (code <code>)", leaving out the empty parts.
 * Without an error the prefix stands alone.
 */
export function describeBackendError(prefix: string, error?: ReportedError | null): string {
  if (!error) return prefix;
  const code = text(error.code);
  const parts = [text(error.message), text(error.details), text(error.hint)];
  if (code !== "") parts.push(`(code ${code})`);
  return `${prefix}: ${parts.filter((part) => part !== "").join(" \u2014 ")}`;
}

/** The message a thrown value carries, or the fallback when it carries none. */
export function messageOf(thrown: unknown, fallback: string): string {
  if (thrown instanceof Error && thrown.message !== "") return thrown.message;
  if (typeof thrown === "object" && thrown !== null) {
    const message = (thrown as { message?: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  return fallback;
}

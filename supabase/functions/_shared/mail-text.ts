// Text that reaches a mail's subject or body from outside (request bodies, stored names).

/** One line of at most 200 characters: control characters (CR, LF, tab, NUL, ...) become spaces. */
export function oneLine(value: unknown, fallback = ""): string {
  if (typeof value !== "string") return fallback;
  // deno-lint-ignore no-control-regex
  return value.replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]+/g, " ").trim().slice(0, 200) || fallback;
}

export function welcomeSubject(householdName: string): string {
  return `Welcome to ${oneLine(householdName, "your household")} on Kinnest`;
}

export function inviteSubject(householdName: string): string {
  return `You're invited to join ${oneLine(householdName, "a household")} on Kinnest`;
}

/** The one-time code in the sign-in e-mail has six digits. */
export const signInCodeLength = 6;

/** What the code box keeps of an edit or a paste: the digits, at most six. */
export function signInCodeInput(typed: string): string {
  return typed.replace(/\D/g, "").slice(0, signInCodeLength);
}

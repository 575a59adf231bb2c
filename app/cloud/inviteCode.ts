// Six-character household invite codes: capital letters without I and O, then the digits 2 to 9.

export const inviteCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
export const inviteCodeLength = 6;

/** Fills the array with random bytes; `crypto.getRandomValues` in the page. */
export type RandomBytes = (into: Uint8Array) => Uint8Array;

const cryptoBytes: RandomBytes = (into) => crypto.getRandomValues(into);

/**
 * Every character is drawn independently and uniformly: the alphabet has 32 characters, so the
 * low five bits of a random byte pick one without bias.
 */
export function generateInviteCode(randomBytes: RandomBytes = cryptoBytes): string {
  const bytes = randomBytes(new Uint8Array(inviteCodeLength));
  let code = "";
  for (const byte of bytes) code += inviteCodeAlphabet[byte & 31];
  return code;
}

/** The code as the join operation sends it: surrounding white space removed, upper case. */
export function normalizeInviteCode(typed: string): string {
  return typed.trim().toUpperCase();
}

/**
 * What the invite-code box keeps of an edit: upper case, at most six characters. White space is
 * dropped, so that a code pasted with the blanks around it in an e-mail keeps all six characters.
 */
export function inviteCodeInput(typed: string): string {
  return typed.replace(/\s+/g, "").toUpperCase().slice(0, inviteCodeLength);
}

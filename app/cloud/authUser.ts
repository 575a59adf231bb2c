/** The signed-in user as the application keeps it. */
export interface AuthUser {
  id: string;
  email?: string;
}

/** Keeps only the id and e-mail of an auth user record. */
export function toAuthUser(user: { id: string; email?: string | null } | null | undefined): AuthUser | null {
  if (!user) return null;
  return typeof user.email === "string" && user.email !== ""
    ? { id: user.id, email: user.email }
    : { id: user.id };
}

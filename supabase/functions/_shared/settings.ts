// The functions' settings, read from the environment through `env` (Deno.env.get in the functions),
// so that the rules can be tested without the Edge Runtime.

export type Env = (name: string) => string | undefined;

/**
 * The key the functions call the project's API with, bypassing row-level security: the project's
 * secret key (SUPABASE_SECRET_KEYS, a JSON object of named keys; the one named "default", or else
 * the first), falling back to the legacy SUPABASE_SERVICE_ROLE_KEY. Null when neither is set.
 */
export function serviceKey(env: Env): string | null {
  const named = env("SUPABASE_SECRET_KEYS");
  if (named) {
    try {
      const keys: unknown = JSON.parse(named);
      if (keys && typeof keys === "object" && !Array.isArray(keys)) {
        const entries = Object.entries(keys as Record<string, unknown>).filter(
          (entry): entry is [string, string] => typeof entry[1] === "string" && entry[1] !== "",
        );
        const chosen = entries.find(([name]) => name === "default") ?? entries[0];
        if (chosen) return chosen[1];
      }
    } catch {
      // Not JSON: fall back to the legacy key.
    }
  }
  return env("SUPABASE_SERVICE_ROLE_KEY") || null;
}

/** A limit setting: a whole number of at least 1, or `fallback` when unset or not one. */
export function limitSetting(env: Env, name: string, fallback: number): number {
  const text = env(name)?.trim();
  if (!text || !/^\d+$/.test(text)) return fallback;
  const value = Number(text);
  return Number.isSafeInteger(value) && value >= 1 ? value : fallback;
}

/** Member invites one user may send per day (INVITES_PER_DAY). */
export function invitesPerDay(env: Env): number {
  return limitSetting(env, "INVITES_PER_DAY", 20);
}

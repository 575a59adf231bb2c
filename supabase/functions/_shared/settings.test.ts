import { describe, expect, it } from "vitest";
import { invitesPerDay, limitSetting, serviceKey, type Env } from "./settings";

function env(values: Record<string, string>): Env {
  return (name) => values[name];
}

describe("serviceKey", () => {
  it.each<[string, Record<string, string>, string | null]>([
    ["the default secret key", { SUPABASE_SECRET_KEYS: '{"default":"sb_secret_a","other":"sb_secret_b"}' }, "sb_secret_a"],
    ["the default key wherever it stands", { SUPABASE_SECRET_KEYS: '{"other":"sb_secret_b","default":"sb_secret_a"}' }, "sb_secret_a"],
    ["the first named key without a default", { SUPABASE_SECRET_KEYS: '{"functions":"sb_secret_f"}' }, "sb_secret_f"],
    ["the secret key over the legacy key", { SUPABASE_SECRET_KEYS: '{"default":"sb_secret_a"}', SUPABASE_SERVICE_ROLE_KEY: "eyJlegacy" }, "sb_secret_a"],
    ["the legacy key alone", { SUPABASE_SERVICE_ROLE_KEY: "eyJlegacy" }, "eyJlegacy"],
    ["the legacy key when the secret keys are not JSON", { SUPABASE_SECRET_KEYS: "sb_secret_a", SUPABASE_SERVICE_ROLE_KEY: "eyJlegacy" }, "eyJlegacy"],
    ["the legacy key when the secret keys are empty", { SUPABASE_SECRET_KEYS: "{}", SUPABASE_SERVICE_ROLE_KEY: "eyJlegacy" }, "eyJlegacy"],
    ["the legacy key when the secret keys are a list", { SUPABASE_SECRET_KEYS: '["sb_secret_a"]', SUPABASE_SERVICE_ROLE_KEY: "eyJlegacy" }, "eyJlegacy"],
    ["no key when the named keys hold no text", { SUPABASE_SECRET_KEYS: '{"default":42,"x":""}' }, null],
    ["no key at all", {}, null],
  ])("takes %s", (_what, values, expected) => {
    expect(serviceKey(env(values))).toBe(expected);
  });
});

describe("limit settings", () => {
  it.each<[string, string | undefined, number]>([
    ["unset", undefined, 20],
    ["a whole number", "5", 5],
    ["one with spaces around", " 7 ", 7],
    ["zero", "0", 20],
    ["a negative number", "-3", 20],
    ["a fraction", "2.5", 20],
    ["text", "many", 20],
    ["a huge number", "1".repeat(30), 20],
  ])("reads %s", (_what, text, expected) => {
    const values: Record<string, string> = text === undefined ? {} : { INVITES_PER_DAY: text };
    expect(invitesPerDay(env(values))).toBe(expected);
    expect(limitSetting(env(values), "INVITES_PER_DAY", 20)).toBe(expected);
  });
});

// Shared by the two e-mail functions of the hosted project (Supabase Edge Runtime, Deno).
// Settings (supabase secrets set ...):
//   MAIL_PROVIDER   "resend" or "postmark"
//   MAIL_API_KEY    the provider's API key
//   MAIL_FROM       sender, e.g. "Kinnest <hello@family.example>"
//   INVITES_PER_DAY member invites per user and day (default 20)
// SUPABASE_URL and SUPABASE_SECRET_KEYS (or the legacy SUPABASE_SERVICE_ROLE_KEY) are provided by
// the platform. A household gets one welcome mail.
import { createClient, type SupabaseClient, type User } from "jsr:@supabase/supabase-js@2";
import { invitesPerDay, serviceKey } from "./settings.ts";
export { inviteSubject, oneLine, welcomeSubject } from "./mail-text.ts";

const env = (name: string) => Deno.env.get(name);

export const corsHeaders: Record<string, string> = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Headers":
    "authorization, x-client-info, apikey, content-type, x-supabase-api-version",
  "Access-Control-Allow-Methods": "POST, OPTIONS",
};

export function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { ...corsHeaders, "Content-Type": "application/json" },
  });
}

export function failure(status: number, code: string, message: string): Response {
  return json(status, { error: message, code });
}

export function admin(): SupabaseClient {
  const key = serviceKey(env);
  if (!key) throw new Error("SUPABASE_SECRET_KEYS or SUPABASE_SERVICE_ROLE_KEY must be set");
  return createClient(env("SUPABASE_URL")!, key, {
    auth: { persistSession: false, autoRefreshToken: false },
  });
}

/** The signed-in caller behind the request's bearer token, or nothing. */
export async function caller(req: Request): Promise<User | null> {
  const auth = req.headers.get("Authorization") ?? "";
  const token = auth.startsWith("Bearer ") ? auth.slice(7) : "";
  if (!token) return null;
  const { data, error } = await admin().auth.getUser(token);
  if (error || !data.user || data.user.is_anonymous) return null;
  return data.user;
}

/** The household with this invite code when the user belongs to it. */
export async function householdOfMember(
  userId: string,
  inviteCode: string,
): Promise<{ id: string; name: string } | null> {
  const db = admin();
  const { data: household } = await db
    .from("households")
    .select("id, name")
    .eq("invite_code", inviteCode)
    .maybeSingle();
  if (!household) return null;
  const { data: member } = await db
    .from("household_members")
    .select("household_id")
    .eq("household_id", household.id)
    .eq("user_id", userId)
    .maybeSingle();
  return member ? household : null;
}

/** Counts and records an invite; false when the user has sent INVITES_PER_DAY in the last day. */
export async function inviteAllowed(userId: string, householdId: string): Promise<boolean> {
  const db = admin();
  const since = new Date(Date.now() - 24 * 3600_000).toISOString();
  const { count, error } = await db
    .from("function_mail_log")
    .select("id", { count: "exact", head: true })
    .eq("user_id", userId)
    .eq("kind", "member-invite")
    .gte("sent_at", since);
  if (error || (count ?? 0) >= invitesPerDay(env)) return false;
  const added = await db
    .from("function_mail_log")
    .insert({ user_id: userId, kind: "member-invite", household_id: householdId });
  return !added.error;
}

/**
 * Claims the household's one welcome mail; false when it was claimed before. The claim's id lets
 * a mail that could not be sent give the claim back.
 */
export async function claimWelcome(userId: string, householdId: string): Promise<number | null> {
  const { data, error } = await admin()
    .from("function_mail_log")
    .insert({ user_id: userId, kind: "household-welcome", household_id: householdId })
    .select("id")
    .single();
  return error || !data ? null : (data as { id: number }).id;
}

export async function releaseWelcome(claim: number): Promise<void> {
  await admin().from("function_mail_log").delete().eq("id", claim);
}

export function isEmail(value: string): boolean {
  return /^[^\s@<>(),;:"[\]\\]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$/.test(value) && value.length <= 254;
}

export async function sendMail(to: string, subject: string, text: string): Promise<void> {
  const provider = Deno.env.get("MAIL_PROVIDER") ?? "resend";
  const key = Deno.env.get("MAIL_API_KEY");
  const from = Deno.env.get("MAIL_FROM");
  if (!key || !from) throw new Error("MAIL_API_KEY and MAIL_FROM must be set");
  let res: Response;
  if (provider === "resend") {
    res = await fetch("https://api.resend.com/emails", {
      method: "POST",
      headers: { Authorization: `Bearer ${key}`, "Content-Type": "application/json" },
      body: JSON.stringify({ from, to: [to], subject, text }),
    });
  } else if (provider === "postmark") {
    res = await fetch("https://api.postmarkapp.com/email", {
      method: "POST",
      headers: {
        "X-Postmark-Server-Token": key,
        "Content-Type": "application/json",
        Accept: "application/json",
      },
      body: JSON.stringify({ From: from, To: to, Subject: subject, TextBody: text }),
    });
  } else {
    throw new Error(`unknown MAIL_PROVIDER ${provider}`);
  }
  if (!res.ok) throw new Error(`${provider} answered ${res.status}: ${await res.text()}`);
}

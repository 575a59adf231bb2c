// Welcome e-mail for a new household, sent to the signed-in caller, who must belong to it; one per
// household.
// Body: { householdName, inviteCode }.
import {
  caller,
  claimWelcome,
  corsHeaders,
  failure,
  householdOfMember,
  json,
  oneLine,
  releaseWelcome,
  sendMail,
  welcomeSubject,
} from "../_shared/household-mail.ts";

Deno.serve(async (req) => {
  if (req.method === "OPTIONS") return new Response("ok", { headers: corsHeaders });
  if (req.method !== "POST") return failure(405, "method_not_allowed", "Use POST");
  const user = await caller(req);
  if (!user?.email) return failure(401, "unauthorized", "Sign in to send household mail.");
  const body = await req.json().catch(() => null);
  if (!body || typeof body !== "object") return failure(400, "bad_json", "The body must be a JSON object.");
  const inviteCode = oneLine(body.inviteCode);
  if (!inviteCode) return failure(400, "invalid_request", "inviteCode is required.");
  const household = await householdOfMember(user.id, inviteCode);
  if (!household) return failure(403, "forbidden", "You are not a member of the household with that code.");
  const claim = await claimWelcome(user.id, household.id);
  if (claim === null) return failure(429, "rate_limited", "This household's welcome mail was sent already.");
  try {
    await sendMail(
      user.email,
      welcomeSubject(household.name),
      `Hello,\n\nYour household "${household.name}" is ready. Family members join it with the invite code: ${inviteCode}\n\n` +
        `They sign in to Kinnest with their own e-mail address, choose "Join with code" and enter the code.\n`,
    );
  } catch (error) {
    console.error("send-household-welcome:", error);
    await releaseWelcome(claim);
    return failure(502, "mail_failed", "The mail could not be sent.");
  }
  return json(200, { ok: true });
});

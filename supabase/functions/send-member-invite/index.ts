// Invitation e-mail to a family member, sent by a member of the household named by the code.
// Body: { toEmail, memberName, householdName, inviteCode }. The household's stored name is used.
import {
  caller,
  inviteAllowed,
  corsHeaders,
  failure,
  householdOfMember,
  isEmail,
  json,
  oneLine,
  inviteSubject,
  sendMail,
} from "../_shared/household-mail.ts";

Deno.serve(async (req) => {
  if (req.method === "OPTIONS") return new Response("ok", { headers: corsHeaders });
  if (req.method !== "POST") return failure(405, "method_not_allowed", "Use POST");
  const user = await caller(req);
  if (!user) return failure(401, "unauthorized", "Sign in to send household mail.");
  const body = await req.json().catch(() => null);
  if (!body || typeof body !== "object") return failure(400, "bad_json", "The body must be a JSON object.");
  const inviteCode = oneLine(body.inviteCode);
  const toEmail = oneLine(body.toEmail).toLowerCase();
  const memberName = oneLine(body.memberName, "there");
  if (!inviteCode) return failure(400, "invalid_request", "inviteCode is required.");
  if (!isEmail(toEmail)) return failure(400, "invalid_request", "toEmail must be an e-mail address.");
  const household = await householdOfMember(user.id, inviteCode);
  if (!household) return failure(403, "forbidden", "You are not a member of the household with that code.");
  if (!(await inviteAllowed(user.id, household.id))) {
    return failure(429, "rate_limited", "Too many invitations today. Try again tomorrow.");
  }
  try {
    await sendMail(
      toEmail,
      inviteSubject(household.name),
      `Hi ${memberName},\n\n${user.email ?? "A family member"} invites you to join the household "${household.name}" on Kinnest.\n\n` +
        `Sign in to Kinnest with this address, choose "Join with code" and enter the invite code: ${inviteCode}\n`,
    );
  } catch (error) {
    console.error("send-member-invite:", error);
    return failure(502, "mail_failed", "The mail could not be sent.");
  }
  return json(200, { ok: true });
});

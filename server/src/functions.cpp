// /functions/v1: the two e-mail functions of the hosted project, served here.
#include <glib.h>

#include "app.h"
#include "json_fields.h"
#include "otp.h"

namespace kinnest {

namespace {

// Refusals and failures share this body: a sentence under "error" and a fixed word under "code"
// for programs to test.
HttpResponse functionError(int status, const std::string& code, const std::string& message) {
  return jsonResponse(status, {{"error", message}, {"code", code}});
}

// Gives nullopt when the field is missing or not a string, so callers treat a number or null like
// an absent field; an empty string comes back as such.
std::optional<std::string> textField(const nlohmann::json& body, const char* name) {
  if (!body.contains(name) || !body[name].is_string()) return std::nullopt;
  std::string v = body[name].get<std::string>();
  // Names end up in a mail's subject and text: one line, reasonable length.
  for (char& c : v) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  }
  if (v.size() > 200) v.resize(200);
  return v;
}

enum class MailAllowance { kAllowed, kTooManyInvites, kWelcomeAlreadySent };

// Counts the mail in public.function_mail_log, the table the hosted functions count in too:
// member invites per user and day, and one welcome mail per household.
MailAllowance recordMail(Db& db, const std::string& user_id, const std::string& household_id,
                         bool invite, int invites_per_day) {
  // The check and the row that counts the mail share one transaction: the advisory lock below
  // lasts until it ends, so a second invite request by the same user counts after this one's
  // insert is in place.
  return db.transaction([&] {
    if (!invite) {
      PgResult added = db.exec(
          "insert into public.function_mail_log (user_id, kind, household_id) "
          "values ($1::uuid, 'household-welcome', $2::uuid) "
          "on conflict (household_id) where kind = 'household-welcome' do nothing returning id",
          {user_id, household_id});
      // A row comes back from "returning" only when the insert took place; a conflict with an
      // earlier welcome for the household gives none.
      return PQntuples(added.get()) == 1 ? MailAllowance::kAllowed
                                         : MailAllowance::kWelcomeAlreadySent;
    }
    // One count at a time per user, so that parallel requests cannot slip past the limit.
    db.exec("select pg_advisory_xact_lock(hashtext('function_mail_log'), hashtext($1))",
            {user_id});
    PgResult sent = db.exec(
        "select count(*) from public.function_mail_log where user_id = $1::uuid "
        "and kind = 'member-invite' and sent_at > now() - interval '1 day'",
        {user_id});
    // The mail at hand is not counted yet, hence >=: with a limit of 5, a user with 4 recent
    // invites passes and one with 5 is refused.
    if (std::stol(cell(sent, 0, 0)) >= invites_per_day) return MailAllowance::kTooManyInvites;
    db.exec(
        "insert into public.function_mail_log (user_id, kind, household_id) "
        "values ($1::uuid, 'member-invite', $2::uuid)",
        {user_id, household_id});
    // Rows older than two days lie outside the one-day window counted above, so deleting them
    // cannot free any allowance. Welcome rows stay, as they are what blocks a second welcome.
    db.exec(
        "delete from public.function_mail_log where user_id = $1::uuid "
        "and kind = 'member-invite' and sent_at < now() - interval '2 days'",
        {user_id});
    return MailAllowance::kAllowed;
  });
}

}  // namespace

// Checks that need no database run first and answer directly; the rest goes to the pool, whose job
// fills a shared response that a second callback sends. The job checks session, membership, sender
// address and allowance in that order, and hands the mail over last.
void App::function(const HttpRequest& req, const std::string& name, Respond respond) {
  if (name != "send-household-welcome" && name != "send-member-invite") {
    respond(functionError(404, "not_found", "Function not found"));
    return;
  }
  if (req.method != "POST") {
    respond(functionError(405, "method_not_allowed", "Use POST"));
    return;
  }
  CallerCheck check = identifyCaller(req, settings_, unixNow());
  if (!check.caller || !check.caller->signedIn()) {
    respond(functionError(401, "unauthorized", "Sign in to send household mail."));
    return;
  }
  const Caller caller = *check.caller;
  // An empty body counts as {}, so it fails below on the missing inviteCode and not as bad JSON.
  // Text that does not parse yields a discarded value, which is no object, without an exception.
  nlohmann::json body = parseUntrustedJson(req.body.empty() ? "{}" : req.body);
  if (!body.is_object()) {
    respond(functionError(400, "bad_json", "The body must be a JSON object."));
    return;
  }
  const auto invite_code = textField(body, "inviteCode");
  if (!invite_code || invite_code->empty()) {
    respond(functionError(400, "invalid_request", "inviteCode is required."));
    return;
  }
  const bool invite = name == "send-member-invite";
  std::optional<std::string> to_email;
  std::string member_name;
  if (invite) {
    // Only an invite takes its recipient from the body; a welcome goes to the address stored for
    // the account.
    if (auto raw = textField(body, "toEmail")) to_email = normalizeEmail(*raw);
    if (!to_email) {
      respond(functionError(400, "invalid_request", "toEmail must be an e-mail address."));
      return;
    }
    member_name = textField(body, "memberName").value_or("");
    // Gives the greeting "Hi there,".
    if (member_name.empty()) member_name = "there";
  }

  auto result = std::make_shared<HttpResponse>();
  // The request's data is captured by value, since req and the locals may be gone when the job
  // runs; invite_code is taken out of its optional here.
  pool_.submit(
      [this, result, caller, invite, invite_code = *invite_code, to_email, member_name](Db& db) {
        try {
          if (!sessionAlive(db, caller)) {
            *result = functionError(401, "unauthorized", "This session has ended.");
            return;
          }
          // The household's own name goes into the mail, not the one the caller sent.
          PgResult r = db.exec(
              "select h.id, h.name, u.email from public.households h "
              "join public.household_members m on m.household_id = h.id and m.user_id::text = $2 "
              "join auth.users u on u.id = m.user_id where h.invite_code = $1",
              {invite_code, *caller.user_id});
          // The join keeps a row only for a member, so an unknown code and the code of someone
          // else's household get the same answer.
          if (PQntuples(r.get()) == 0) {
            *result = functionError(403, "forbidden",
                                    "You are not a member of the household with that code.");
            return;
          }
          const std::string household_id = cell(r, 0, 0);
          const std::string household = cell(r, 0, 1);
          const std::string caller_email = isNull(r, 0, 2) ? "" : cell(r, 0, 2);
          // Without an address an invite still goes out, in the name of "A family member"; a
          // welcome has nowhere to go and is refused before recordMail(), so it does not use up
          // the household's one welcome.
          if (!invite && caller_email.empty()) {
            *result = functionError(400, "invalid_request", "Your account has no e-mail address.");
            return;
          }
          // Counted before the mail is built, so nothing reaches the outbox without a row in the
          // log.
          const MailAllowance allowance =
              recordMail(db, *caller.user_id, household_id, invite, settings_.invites_per_day);
          if (allowance == MailAllowance::kTooManyInvites) {
            *result = functionError(429, "rate_limited",
                                    "Too many invitations today. Try again tomorrow.");
            return;
          }
          if (allowance == MailAllowance::kWelcomeAlreadySent) {
            *result = functionError(429, "rate_limited",
                                    "This household's welcome mail was sent already.");
            return;
          }
          Mail mail;
          mail.invite_code = invite_code;
          if (invite) {
            mail.kind = "member-invite";
            mail.to = *to_email;
            mail.subject = "You're invited to join " + household + " on Kinnest";
            mail.text = "Hi " + member_name + ",\n\n" +
                        (caller_email.empty() ? std::string("A family member") : caller_email) +
                        " invites you to join the household \"" + household +
                        "\" on Kinnest.\n\nSign in to Kinnest with this address, choose "
                        "\"Join with code\" and enter the invite code: " +
                        invite_code + "\n";
          } else {
            mail.kind = "household-welcome";
            mail.to = caller_email;
            mail.subject = "Welcome to " + household + " on Kinnest";
            mail.text = "Hello,\n\nYour household \"" + household +
                        "\" is ready. Family members join it with the invite code: " + invite_code +
                        "\n\nThey sign in to Kinnest with their own e-mail address, choose \"Join "
                        "with code\" and enter the code.\n";
          }
          outbox_.add(std::move(mail));
          *result = jsonResponse(200, {{"ok", true}});
        } catch (const DbUnavailable&) {
          // The function could not run at all, as when the hosted relay cannot reach it: the
          // client reports this as a relay error.
          *result = functionError(503, "unavailable", "The database is not available.");
          result->headers.emplace_back("x-relay-error", "true");
        } catch (const DbError& e) {
          // The database's own message goes to the log; the client gets a fixed sentence.
          g_warning("function: %s", e.what());
          *result = functionError(500, "internal", "The mail could not be prepared.");
        } catch (const std::exception& e) {
          g_warning("function: %s", e.what());
          *result = functionError(500, "internal", "The mail could not be prepared.");
        }
      },
      [result, respond] { respond(*result); });
}

}  // namespace kinnest

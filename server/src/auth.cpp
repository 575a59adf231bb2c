// /auth/v1: e-mailed sign-in link and code, sessions with rotating refresh tokens, sign-out.
#include <glib.h>

#include "app.h"
#include "crypto.h"
#include "json_fields.h"
#include "jwt.h"
#include "otp.h"
#include "redirect.h"

namespace kinnest {

namespace {

constexpr const char* kApiVersion = "2024-01-01";
// How long a rotated refresh token may still be used, as on the hosted service.
constexpr int kRefreshReuseSeconds = 10;

// The code and the text each go out under two names, so a client may read either one. The version
// header is added here and in authJson, so answers should be built through these two.
HttpResponse authError(int status, const std::string& code, const std::string& message) {
  HttpResponse r = jsonResponse(
      status, {{"code", code}, {"error_code", code}, {"msg", message}, {"message", message}});
  r.headers.emplace_back("X-Supabase-Api-Version", kApiVersion);
  return r;
}

HttpResponse authJson(int status, const nlohmann::json& body) {
  HttpResponse r = jsonResponse(status, body);
  r.headers.emplace_back("X-Supabase-Api-Version", kApiVersion);
  return r;
}

HttpResponse unavailable() {
  return authError(503, "unexpected_failure", "The database is not available. Try again shortly.");
}

// The answer for the exception being handled on a worker: 503 while the database cannot be
// reached, 500 with the database's message for a failed statement, 500 otherwise.
HttpResponse failureAnswer() {
  // Rethrows the exception in flight to sort it by type, so this may be called only from inside a
  // catch block; with no exception active, the bare throw would end the process.
  try {
    throw;
  } catch (const DbUnavailable&) {
    return unavailable();
  } catch (const DbError& e) {
    return authError(500, "unexpected_failure", e.what());
  } catch (const std::exception& e) {
    g_warning("auth: %s", e.what());
    return authError(500, "unexpected_failure", "The server could not answer this request");
  }
}

// The quoted T and Z are literal characters to to_char, and US gives microseconds. The Z is true
// only because userColumns converts each time to UTC first.
const char* kIso = "YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"";

// The order of these columns is a contract with userJson, which reads them by number: 0 id, 1
// email, 2 confirmed, 3 created, 4 updated, 5 last sign-in. Change both together; signIn, authUser
// and authRefresh use the pair.
std::string userColumns() {
  const std::string iso = kIso;
  return "id::text, email, to_char(email_confirmed_at at time zone 'UTC', '" + iso +
         "'), to_char(created_at at time zone 'UTC', '" + iso +
         "'), to_char(updated_at at time zone 'UTC', '" + iso +
         "'), to_char(last_sign_in_at at time zone 'UTC', '" + iso + "')";
}

// Expects a row selected with userColumns. A null column becomes JSON null instead of an empty
// string; the id is read without that check.
nlohmann::json userJson(const PgResult& r, int row) {
  auto opt = [&](int col) -> nlohmann::json {
    return isNull(r, row, col) ? nlohmann::json(nullptr) : nlohmann::json(cell(r, row, col));
  };
  return {{"id", cell(r, row, 0)},
          {"aud", "authenticated"},
          {"role", "authenticated"},
          {"email", opt(1)},
          {"email_confirmed_at", opt(2)},
          {"confirmed_at", opt(2)},
          {"phone", ""},
          {"last_sign_in_at", opt(5)},
          {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
          {"user_metadata", nlohmann::json::object()},
          {"identities", nlohmann::json::array()},
          {"created_at", opt(3)},
          {"updated_at", opt(4)},
          {"is_anonymous", false}};
}

// What a successful sign-in or refresh hands to the client. signIn fills it for a new session,
// authRefresh for an existing one.
struct IssuedSession {
  std::string access_token;
  // The plain token, which exists only here and in the answer; the database gets its SHA-256.
  std::string refresh_token;
  // Unix seconds, the same moment as the access token's exp claim.
  int64_t expires_at = 0;
  nlohmann::json user;
  // expires_in is a duration in seconds and must be the jwt_expiry_seconds that expires_at was
  // worked out from, or the two would disagree.
  nlohmann::json toJson(int expires_in) const {
    return {{"access_token", access_token},   {"token_type", "bearer"},
            {"expires_in", expires_in},       {"expires_at", expires_at},
            {"refresh_token", refresh_token}, {"user", user}};
  }
};

// 24 random bytes make exactly 32 base64url characters, with no padding left over.
std::string newRefreshToken() { return base64UrlEncode(randomBytes(24)); }

// Takes the time from the caller, so that exp and the session's expires_at come from one clock
// reading: with now = 1000 and an expiry of 3600 seconds, both are 4600. The user must be an
// object made by userJson, whose id, email and metadata are copied into the claims. The session_id
// claim ties the token to the row that sessionAlive looks for later.
std::string accessToken(const Settings& s, const nlohmann::json& user, const std::string& session,
                        int64_t now) {
  nlohmann::json claims = {
      {"iss", s.public_url + "/auth/v1"},
      {"sub", user["id"]},
      {"aud", "authenticated"},
      {"exp", now + s.jwt_expiry_seconds},
      {"iat", now},
      {"email", user["email"]},
      {"phone", ""},
      {"app_metadata", user["app_metadata"]},
      {"user_metadata", user["user_metadata"]},
      {"role", "authenticated"},
      {"aal", "aal1"},
      {"amr", nlohmann::json::array({{{"method", "otp"}, {"timestamp", now}}})},
      {"session_id", session},
      {"is_anonymous", false}};
  return signJwt(claims, s.jwt_secret);
}

// Creates the user at the first sign-in, then a session; inside the caller's transaction.
IssuedSession signIn(Db& db, const Settings& s, const std::string& email) {
  // One statement covers the first sign-in and later ones, and returns the row in either case, so
  // row 0 can be read below. Coming this far shows that the address receives its mail, hence the
  // confirmation; coalesce keeps the first confirmation time on later sign-ins.
  PgResult u = db.exec(
      "insert into auth.users as u (email, email_confirmed_at, last_sign_in_at) "
      "values ($1, now(), now()) on conflict (email) do update set last_sign_in_at = now(), "
      "email_confirmed_at = coalesce(u.email_confirmed_at, now()), updated_at = now() "
      "returning " +
          userColumns(),
      {email});
  IssuedSession out;
  out.user = userJson(u, 0);
  // Each sign-in gets a session of its own, so signing in on a second device leaves the first one
  // signed in.
  PgResult sess =
      db.exec("insert into auth.sessions (user_id) values ($1::uuid) returning id::text",
              {out.user["id"].get<std::string>()});
  const std::string session_id = cell(sess, 0, 0);
  out.refresh_token = newRefreshToken();
  // The session row has to exist before its first refresh token, which names it.
  db.exec("insert into auth.refresh_tokens (token_hash, session_id) values ($1, $2::uuid)",
          {sha256Hex(out.refresh_token), session_id});
  const int64_t now = unixNow();
  out.expires_at = now + s.jwt_expiry_seconds;
  out.access_token = accessToken(s, out.user, session_id, now);
  return out;
}

// An empty body counts as an empty object, so the caller is told which field is missing and not
// that the JSON is bad. Callers still have to check is_object before looking up members.
nlohmann::json parseBody(const std::string& body) {
  return parseUntrustedJson(body.empty() ? "{}" : body);
}

}  // namespace

// Picks the handler by route and method together; a known route with another method gets the 404
// at the end. The handlers check their own input and answer bad requests at once, and leave the
// database work to jobs on pool_.
void App::auth(const HttpRequest& req, const std::string& route, Respond respond) {
  // The link in the e-mail is opened by a browser, which sends no API key.
  if (route == "verify" && req.method == "GET") {
    authVerifyLink(req, respond);
    return;
  }
  CallerCheck check = identifyCaller(req, settings_, unixNow());
  // Only a missing or wrong API key stops the request here. Other problems, such as an expired
  // bearer token, are let through, because a client refreshes just when its access token has run
  // out; authUser and authLogout check the token themselves through signedInCaller.
  if (!check.caller &&
      (check.problem == CallerProblem::kNoApiKey || check.problem == CallerProblem::kBadApiKey)) {
    respond(authError(401, "no_api_key",
                      check.problem == CallerProblem::kNoApiKey ? "No API key found in request"
                                                                : "Invalid API key"));
    return;
  }
  if (route == "otp" && req.method == "POST") return authOtp(req, respond);
  if (route == "verify" && req.method == "POST") return authVerifyCode(req, respond);
  if (route == "user" && req.method == "GET") return authUser(req, respond);
  if (route == "token" && req.method == "POST") return authRefresh(req, respond);
  if (route == "logout" && req.method == "POST") return authLogout(req, respond);
  respond(authError(404, "not_found", "This auth endpoint is not served here."));
}

// Stores the hashes of a fresh link token and code for the address, then puts the mail with the
// plain values in the outbox. The body and the rate limits are checked first, so that a refused
// request costs no database work.
void App::authOtp(const HttpRequest& req, Respond respond) {
  nlohmann::json body = parseBody(req.body);
  if (!body.is_object()) {
    respond(authError(400, "bad_json", "Could not parse request body as JSON"));
    return;
  }
  if (!body.contains("email") || !body["email"].is_string()) {
    respond(authError(400, "validation_failed", "An email address is required"));
    return;
  }
  auto email = normalizeEmail(body["email"].get<std::string>());
  if (!email) {
    respond(
        authError(400, "validation_failed", "Unable to validate email address: invalid format"));
    return;
  }
  // Only a literal JSON false turns sign-up off; a missing member, null or the string "false"
  // leaves it on.
  const bool create_user = !body.contains("create_user") || body["create_user"] != false;
  const SignInMailVerdict verdict =
      otp_limiter_.tryAcquire(*email, clientLimitKey(req.client_address), millisNow());
  if (verdict.refusal == SignInMailRefusal::kInterval) {
    // Rounded up, so that a client waiting as long as it is told does not come back too early:
    // 1001 ms gives 2 seconds, 1000 ms gives 1.
    const int64_t seconds = (verdict.wait_ms + 999) / 1000;
    respond(authError(429, "over_email_send_rate_limit",
                      "For security purposes, you can only request this after " +
                          std::to_string(seconds) + " seconds."));
    return;
  }
  if (verdict.refusal != SignInMailRefusal::kNone) {
    // The refusals other than the interval are told in minutes, rounded up too: 60000 ms gives 1
    // minute, 60001 ms gives 2.
    const int64_t minutes = (verdict.wait_ms + 59'999) / 60'000;
    respond(authError(429, "over_email_send_rate_limit",
                      "Too many sign-in mails were asked for. Try again in " +
                          std::to_string(minutes) + (minutes == 1 ? " minute." : " minutes.")));
    return;
  }
  // Resolved against the site's address and the allowed list before it is stored and mailed, so
  // the link carries the outcome and not the raw request value.
  const std::string redirect = resolveRedirect(queryValue(req.query, "redirect_to"),
                                               settings_.site_url, settings_.redirect_allow);
  // The first function given to submit fills the answer and the second sends it. Both outlive this
  // call, so they share ownership of it.
  auto result = std::make_shared<HttpResponse>();
  // A reference is enough: settings_ is declared before pool_ in App, so the pool and its queued
  // jobs are gone before the settings are. Values taken from the request are copied, since req may
  // not last.
  const Settings& s = settings_;
  pool_.submit(
      [this, result, email = *email, create_user, redirect, &s](Db& db) {
        try {
          if (!create_user) {
            PgResult r = db.exec("select 1 from auth.users where email = $1", {email});
            if (PQntuples(r.get()) == 0) {
              *result = authError(422, "otp_disabled", "Signups not allowed for otp");
              return;
            }
          }
          // The database keeps hashes of both secrets, so the mail is the one place where the
          // plain link token and code appear together.
          const std::string token = newLinkToken();
          const std::string code = newSignInCode();
          // A new mail replaces the pending one: only the latest link and code work.
          db.exec(
              "insert into auth.one_time_tokens (email, link_hash, code_hash, redirect_to, "
              "expires_at) values ($1, $2, $3, $4, now() + make_interval(secs => $5::int)) "
              "on conflict (email) do update set link_hash = excluded.link_hash, "
              "code_hash = excluded.code_hash, redirect_to = excluded.redirect_to, "
              "failed_attempts = 0, created_at = now(), expires_at = excluded.expires_at",
              {email, hashLinkToken(token), hashSignInCode(email, code), redirect,
               std::to_string(kOtpLifetimeSeconds)});
          // The redirect is encoded so that a ? or & of its own stays inside this one parameter.
          // The type is one that authVerifyLink accepts.
          const std::string link = s.public_url + "/auth/v1/verify?token=" + token +
                                   "&type=magiclink&redirect_to=" + formEncode(redirect);
          Mail mail;
          mail.kind = "sign-in";
          mail.to = email;
          mail.subject = "Your Kinnest sign-in link";
          mail.text = "Hello,\n\nOpen this link to sign in to Kinnest:\n" + link +
                      "\n\nOr enter this code in the app: " + code +
                      "\n\nThe link and the code work once and expire in one hour. If you did "
                      "not ask to sign in, you can ignore this mail.\n";
          mail.link = link;
          mail.code = code;
          // Added after the insert has succeeded: if that throws, no mail goes out with a link the
          // database does not know.
          outbox_.add(std::move(mail));
          *result = authJson(200, nlohmann::json::object());
        } catch (const DbUnavailable&) {
          *result = unavailable();
        } catch (const DbError& e) {
          g_warning("otp: %s", e.what());
          *result = authError(500, "unexpected_failure", "Could not send the sign-in mail.");
        } catch (const std::exception& e) {
          g_warning("auth: %s", e.what());
          *result =
              authError(500, "unexpected_failure", "The server could not answer this request");
        }
      },
      [result, respond] { respond(*result); });
}

// Answers the browser that opened the mailed link with a redirect, whether the sign-in worked or
// not; a database out of reach and unexpected errors get a JSON answer. The tokens or the error
// travel in the URL fragment, which a browser does not send to the server it is redirected to.
void App::authVerifyLink(const HttpRequest& req, Respond respond) {
  const auto token = queryValue(req.query, "token");
  const auto type = queryValue(req.query, "type").value_or("magiclink");
  const std::string requested_redirect = resolveRedirect(
      queryValue(req.query, "redirect_to"), settings_.site_url, settings_.redirect_allow);
  auto result = std::make_shared<HttpResponse>();
  const Settings& s = settings_;
  // Remembers whether the request named a target at all, which the resolved value can no longer
  // tell, since it is filled in either way.
  const bool requested_given = queryValue(req.query, "redirect_to").has_value();
  pool_.submit(
      [result, token, type, requested_redirect, requested_given, &s](Db& db) {
        // 303 makes the browser fetch the target with GET. The redirect has no body, so the
        // content type is cleared.
        auto redirectTo = [&](const std::string& target, const std::string& fragment) {
          result->status = 303;
          result->content_type.clear();
          result->headers.emplace_back("Location", target + "#" + fragment);
        };
        const std::string failure =
            "error=access_denied&error_code=otp_expired&error_description=" +
            formEncode("Email link is invalid or has expired");
        // An unusable request is turned away before the database is touched, so the pending link
        // stays valid. A missing type has already become "magiclink" above.
        if (!token || token->empty() ||
            (type != "magiclink" && type != "signup" && type != "email")) {
          redirectTo(requested_redirect, failure);
          return;
        }
        try {
          // Using up the link and creating the session belong to one transaction, so that they
          // take effect together.
          db.transaction([&] {
            // Deleting the pending row makes link and code single-use together.
            PgResult r = db.exec(
                "delete from auth.one_time_tokens where link_hash = $1 "
                "returning email, redirect_to, expires_at > now()",
                {hashLinkToken(*token)});
            // No row means an unknown, used or replaced link. An expired one is found and deleted
            // as well, but signs nobody in.
            if (PQntuples(r.get()) == 0 || cell(r, 0, 2) != "t") {
              redirectTo(requested_redirect, failure);
              return;
            }
            // A target named in the request wins; otherwise the one stored when the mail was asked
            // for is used.
            const std::string target = requested_given ? requested_redirect : cell(r, 0, 1);
            IssuedSession session = signIn(db, s, cell(r, 0, 0));
            QueryParams fragment = {{"access_token", session.access_token},
                                    {"expires_at", std::to_string(session.expires_at)},
                                    {"expires_in", std::to_string(s.jwt_expiry_seconds)},
                                    {"refresh_token", session.refresh_token},
                                    {"token_type", "bearer"},
                                    {"type", "magiclink"}};
            redirectTo(target, formEncodePairs(fragment));
          });
        } catch (const DbUnavailable&) {
          *result = unavailable();
        } catch (const DbError& e) {
          // The browser sees the same answer as for an expired link; the database's message goes
          // to the log.
          g_warning("verify: %s", e.what());
          redirectTo(requested_redirect, failure);
        } catch (const std::exception& e) {
          g_warning("auth: %s", e.what());
          *result =
              authError(500, "unexpected_failure", "The server could not answer this request");
        }
      },
      [result, respond] { respond(*result); });
}

// Signs in with either an address and the mailed code, or the link's token sent as token_hash.
// Both find the same pending row and delete it on success, so using one also spends the other.
void App::authVerifyCode(const HttpRequest& req, Respond respond) {
  nlohmann::json body = parseBody(req.body);
  if (!body.is_object()) {
    respond(authError(400, "bad_json", "Could not parse request body as JSON"));
    return;
  }
  // Unlike the link route, a missing type is refused here.
  const std::string type = stringMember(body, "type").value_or("");
  if (type != "email" && type != "magiclink" && type != "signup") {
    respond(authError(400, "validation_failed", "Verify requires a valid type"));
    return;
  }
  // Stays empty for an address that does not normalize, which the check below treats like a
  // missing one.
  std::optional<std::string> email;
  if (body.contains("email") && body["email"].is_string()) {
    email = normalizeEmail(body["email"].get<std::string>());
  }
  const std::string code =
      body.contains("token") && body["token"].is_string() ? body["token"].get<std::string>() : "";
  // Despite its name, this value goes through hashLinkToken like the token in the link, so what
  // matches is the plain token and not the stored hash.
  const std::string token_hash = body.contains("token_hash") && body["token_hash"].is_string()
                                     ? body["token_hash"].get<std::string>()
                                     : "";
  // When both forms are sent, token_hash is used and the code is ignored. Past this check an empty
  // token_hash means that email has a value, which the later uses of *email depend on.
  if ((!email || code.empty()) && token_hash.empty()) {
    respond(authError(400, "validation_failed", "Verify requires an email and a token"));
    return;
  }
  if (token_hash.empty()) {
    // The hourly limit covers codes alone. Somebody else's wrong guesses can therefore block the
    // codes for an address, but not the link in its owner's mail.
    if (const int64_t wait_ms = code_failures_.waitFor(*email, millisNow()); wait_ms > 0) {
      const int64_t minutes = (wait_ms + 59'999) / 60'000;
      respond(authError(429, "over_request_rate_limit",
                        "Too many wrong codes for this address. Open the link in the mail, or try "
                        "again in " +
                            std::to_string(minutes) + (minutes == 1 ? " minute." : " minutes.")));
      return;
    }
  }
  auto result = std::make_shared<HttpResponse>();
  const Settings& s = settings_;
  pool_.submit(
      [this, result, email, code, token_hash, &s](Db& db) {
        // One answer for no pending sign-in, an expired one and a wrong code, so that the client
        // cannot tell them apart.
        const HttpResponse expired =
            authError(403, "otp_expired", "Token has expired or is invalid");
        try {
          db.transaction([&] {
            // The row is locked until the transaction ends, so guesses sent at the same moment are
            // checked and counted one after another instead of all reading the same
            // failed_attempts.
            PgResult r = !token_hash.empty()
                             ? db.exec(
                                   "select email, code_hash, expires_at > now(), failed_attempts "
                                   "from auth.one_time_tokens where link_hash = $1 for update",
                                   {hashLinkToken(token_hash)})
                             : db.exec(
                                   "select email, code_hash, expires_at > now(), failed_attempts "
                                   "from auth.one_time_tokens where email = $1 for update",
                                   {*email});
            if (PQntuples(r.get()) == 0) {
              *result = expired;
              return;
            }
            const std::string row_email = cell(r, 0, 0);
            const bool fresh = cell(r, 0, 2) == "t";
            // With token_hash the row was found by its secret, so nothing is left to compare. A
            // code is hashed with the row's own address and compared in constant time, so the
            // timing does not show how much of it matched.
            const bool matches = !token_hash.empty() ||
                                 constantTimeEquals(cell(r, 0, 1), hashSignInCode(row_email, code));
            if (!fresh || !matches) {
              // Feeds the hourly limit checked before the job was queued. A right code that came
              // too late is not counted as a wrong one.
              if (!matches) code_failures_.record(row_email, millisNow());
              // A wrong code counts; after a few the pending sign-in is void, so six digits
              // cannot be guessed.
              if (!fresh || std::stoi(cell(r, 0, 3)) + 1 >= kOtpMaxFailedAttempts) {
                // The count read does not include this attempt, hence the + 1: a row already at
                // kOtpMaxFailedAttempts - 1 is deleted by the next wrong code. An expired row goes
                // whatever the code was.
                db.exec("delete from auth.one_time_tokens where email = $1", {row_email});
              } else {
                db.exec(
                    "update auth.one_time_tokens set failed_attempts = failed_attempts + 1 "
                    "where email = $1",
                    {row_email});
              }
              *result = expired;
              return;
            }
            // Removes the row, so neither the code nor the link can be used again. By address is
            // enough, as an address has at most one pending row.
            db.exec("delete from auth.one_time_tokens where email = $1", {row_email});
            IssuedSession session = signIn(db, s, row_email);
            *result = authJson(200, session.toJson(s.jwt_expiry_seconds));
          });
        } catch (const DbUnavailable&) {
          *result = unavailable();
        } catch (const DbError& e) {
          g_warning("verify: %s", e.what());
          *result = expired;
        } catch (const std::exception& e) {
          g_warning("auth: %s", e.what());
          *result =
              authError(500, "unexpected_failure", "The server could not answer this request");
        }
      },
      [result, respond] { respond(*result); });
}

namespace {

// The signed-in user behind the bearer token, or the error answer.
std::optional<Caller> signedInCaller(const HttpRequest& req, const Settings& s,
                                     HttpResponse& error) {
  auto bearer = bearerToken(req);
  if (!bearer) {
    error = authError(401, "no_authorization", "This endpoint requires a Bearer token");
    return std::nullopt;
  }
  // Checks the token by itself; whether its session still exists is for the caller to ask the
  // database.
  CallerCheck check = checkToken(*bearer, s, unixNow());
  if (!check.caller) {
    error = authError(401, "bad_jwt",
                      check.problem == CallerProblem::kExpiredToken
                          ? "invalid JWT: unable to parse or verify signature, token has expired"
                          : "invalid JWT: unable to parse or verify signature");
    return std::nullopt;
  }
  // A token can be valid and still name no user. Refusing it here is what lets authUser and
  // authLogout read user_id without a check of their own.
  if (!check.caller->signedIn()) {
    error = authError(403, "bad_jwt", "invalid claim: missing sub claim");
    return std::nullopt;
  }
  return check.caller;
}

}  // namespace

// Returns the user as the database has it now, not as the token's claims describe it. The session
// is looked up first, because a token stays verifiable until it expires, even after sign-out.
void App::authUser(const HttpRequest& req, Respond respond) {
  HttpResponse error;
  auto caller = signedInCaller(req, settings_, error);
  if (!caller) {
    respond(error);
    return;
  }
  auto result = std::make_shared<HttpResponse>();
  pool_.submit(
      [result, caller = *caller](Db& db) {
        try {
          if (!sessionAlive(db, caller)) {
            *result = authError(403, "session_not_found",
                                "Session from session_id claim in JWT does not exist");
            return;
          }
          // The id is compared as text, so a subject that is not a UUID finds no row instead of
          // failing in a cast.
          PgResult r = db.exec("select " + userColumns() + " from auth.users where id::text = $1",
                               {*caller.user_id});
          if (PQntuples(r.get()) == 0) {
            *result = authError(403, "user_not_found", "User from sub claim in JWT does not exist");
            return;
          }
          *result = authJson(200, userJson(r, 0));
        } catch (const std::exception&) {
          *result = failureAnswer();
        }
      },
      [result, respond] { respond(*result); });
}

// Trades a refresh token for a new one and a new access token within the same session. The old
// token is marked revoked and not deleted, so that its return can be recognised.
void App::authRefresh(const HttpRequest& req, Respond respond) {
  // The grant type is read from the query string, the token itself from the JSON body.
  if (queryValue(req.query, "grant_type").value_or("") != "refresh_token") {
    respond(authError(400, "unsupported_grant_type",
                      "Only the refresh_token grant type is supported here"));
    return;
  }
  nlohmann::json body = parseBody(req.body);
  if (!body.is_object() || !body.contains("refresh_token") || !body["refresh_token"].is_string() ||
      body["refresh_token"].get<std::string>().empty()) {
    respond(authError(400, "validation_failed", "Refresh Token required"));
    return;
  }
  const std::string token = body["refresh_token"].get<std::string>();
  auto result = std::make_shared<HttpResponse>();
  const Settings& s = settings_;
  pool_.submit(
      [result, token, &s](Db& db) {
        try {
          db.transaction([&] {
            // The lock makes two refreshes with one token run in turn, so the second sees what the
            // first did. The grace period is judged by the database's clock, and coalesce gives
            // false for a token not yet revoked. Because of the join, a token whose session is
            // gone reads as not found.
            PgResult r = db.exec(
                "select t.session_id::text, t.revoked, s.user_id::text, "
                "coalesce(t.revoked_at > now() - make_interval(secs => $2::int), false) "
                "from auth.refresh_tokens t "
                "join auth.sessions s on s.id = t.session_id where t.token_hash = $1 "
                "for update of t, s",
                {sha256Hex(token), std::to_string(kRefreshReuseSeconds)});
            if (PQntuples(r.get()) == 0) {
              *result = authError(400, "refresh_token_not_found",
                                  "Invalid Refresh Token: Refresh Token Not Found");
              return;
            }
            const std::string session_id = cell(r, 0, 0);
            const bool revoked = cell(r, 0, 1) == "t";
            const bool within_grace = cell(r, 0, 3) == "t";
            // With a grace of 10 seconds, a token rotated 4 seconds ago still gets a successor,
            // while one rotated 11 seconds ago ends the session.
            if (revoked && !within_grace) {
              // A rotated token came back: someone holds a copy. End the whole session.
              db.exec("delete from auth.sessions where id = $1::uuid", {session_id});
              *result = authError(400, "refresh_token_already_used",
                                  "Invalid Refresh Token: Already Used");
              return;
            }
            // Just rotated: a retried request, or a second refresh sent at the same moment. It
            // gets a token of its own beside the one the first refresh got, so that whichever
            // answer the client keeps goes on working.
            if (!revoked) {
              // revoked_at is written at the first use only, so repeated retries cannot stretch
              // the grace period.
              db.exec(
                  "update auth.refresh_tokens set revoked = true, revoked_at = now() "
                  "where token_hash = $1",
                  {sha256Hex(token)});
            }
            const std::string next = newRefreshToken();
            db.exec(
                "insert into auth.refresh_tokens (token_hash, session_id) values ($1, $2::uuid)",
                {sha256Hex(next), session_id});
            db.exec("update auth.sessions set refreshed_at = now() where id = $1::uuid",
                    {session_id});
            // Read afresh, so that a changed address reaches the new access token's claims.
            PgResult u = db.exec("select " + userColumns() + " from auth.users where id = $1::uuid",
                                 {cell(r, 0, 2)});
            IssuedSession session;
            session.user = userJson(u, 0);
            session.refresh_token = next;
            // One reading of the clock for both values, as in signIn.
            const int64_t now = unixNow();
            session.expires_at = now + s.jwt_expiry_seconds;
            session.access_token = accessToken(s, session.user, session_id, now);
            *result = authJson(200, session.toJson(s.jwt_expiry_seconds));
          });
        } catch (const std::exception&) {
          *result = failureAnswer();
        }
      },
      [result, respond] { respond(*result); });
}

// Ends sessions by deleting their rows: "global", the default, ends all of the user's sessions,
// "local" the token's own, and "others" the rest. Access tokens already issued are not changed;
// they stop working where sessionAlive is asked.
void App::authLogout(const HttpRequest& req, Respond respond) {
  HttpResponse error;
  auto caller = signedInCaller(req, settings_, error);
  if (!caller) {
    respond(error);
    return;
  }
  // Checked before the job is queued, so the last branch in the job can only mean "others".
  const std::string scope = queryValue(req.query, "scope").value_or("global");
  if (scope != "global" && scope != "local" && scope != "others") {
    respond(authError(400, "validation_failed", "Unsupported logout scope"));
    return;
  }
  auto result = std::make_shared<HttpResponse>();
  pool_.submit(
      [result, caller = *caller, scope](Db& db) {
        try {
          // A token whose session has ended (signed out, or rotated away by a reused refresh
          // token) can no longer end the user's other sessions.
          if (!sessionAlive(db, caller)) {
            *result = authError(403, "session_not_found",
                                "Session from session_id claim in JWT does not exist");
            return;
          }
          const std::string session = caller.session_id.value_or("");
          if (scope == "global") {
            db.exec("delete from auth.sessions where user_id::text = $1", {*caller.user_id});
          } else if (scope == "local") {
            db.exec("delete from auth.sessions where id::text = $1", {session});
          } else {
            db.exec("delete from auth.sessions where user_id::text = $1 and id::text <> $2",
                    {*caller.user_id, session});
          }
          // 204 has no body, so there is no content type, and the version header is added by hand
          // because authJson is not used.
          result->status = 204;
          result->content_type.clear();
          result->headers.emplace_back("X-Supabase-Api-Version", kApiVersion);
        } catch (const std::exception&) {
          *result = failureAnswer();
        }
      },
      [result, respond] { respond(*result); });
}

}  // namespace kinnest

#include "app.h"

#include <glib.h>

#include <chrono>

#include "otp.h"
#include "outbox_access.h"
#include "outbox_page.h"
#include "smtp.h"

namespace kinnest {

int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t millisNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

constexpr const char* kSetRequestContext =
    "set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
    "set_config('request.method', $3, true), set_config('request.path', $4, true), "
    "set_config('request.headers', $5, true)";

Params requestContext(const Caller& caller, const HttpRequest& req) {
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [name, value] : req.headers) {
    // Credentials stay out of settings that any SQL function could read.
    if (name == "authorization" || name == "apikey" || name == "cookie") continue;
    headers[name] = value;
  }
  return {caller.role, caller.claims.dump(), req.method, req.path, headers.dump()};
}

}  // namespace

void applyRequestContext(Db& db, const Caller& caller, const HttpRequest& req) {
  db.exec(std::string("select ") + kSetRequestContext, requestContext(caller, req));
}

bool enterAsCaller(Db& db, const Caller& caller, const HttpRequest& req) {
  // API keys belong to no session; a user's token always names one (checkToken sees to that).
  const bool needs_session = caller.role == "authenticated";
  if (needs_session && !caller.session_id) return false;
  Params params = requestContext(caller, req);
  params.emplace_back(needs_session ? caller.session_id : std::nullopt);
  // The session is looked up first, through a function (the data API's role reads no table of
  // the auth schema; the statement's rights are checked before any of it runs); the settings only
  // apply to the statements after this one.
  PgResult r = db.exec(
      std::string("select $6::text is null or auth.session_alive($6), ") + kSetRequestContext,
      params);
  return cell(r, 0, 0) == "t";
}

std::optional<Statement> callerContext(const Caller& caller, const HttpRequest& req) {
  // API keys belong to no session; a user's token always names one (checkToken sees to that).
  const bool needs_session = caller.role == "authenticated";
  if (needs_session && !caller.session_id) return std::nullopt;
  Params params = requestContext(caller, req);
  params.emplace_back(needs_session ? caller.session_id : std::nullopt);
  return Statement{std::string("select auth.require_session($6), ") + kSetRequestContext,
                   std::move(params)};
}

bool sessionAlive(Db& db, const Caller& caller) {
  // API keys belong to no session; a user's token always names one (checkToken sees to that).
  if (caller.role != "authenticated") return true;
  if (!caller.session_id) return false;
  // Through a function: the data API's role has no access to the auth schema's tables.
  PgResult r = db.exec("select auth.session_alive($1)", {*caller.session_id});
  return cell(r, 0, 0) == "t";
}

App::App(Settings settings, std::unique_ptr<SmtpRelay> relay, std::string outbox_token)
    : settings_(std::move(settings)),
      relay_(std::move(relay)),
      outbox_token_(std::move(outbox_token)),
      outbox_(relay_.get(), static_cast<size_t>(settings_.outbox_max_bytes)),
      otp_limiter_(SignInMailLimits{settings_.otp_interval_seconds,
                                    settings_.otp_per_address_per_hour,
                                    settings_.otp_per_client_per_hour,
                                    settings_.otp_total_per_hour}),
      code_failures_(kOtpMaxFailedPerHour, 3600 * 1000),
      pool_(settings_.database, settings_.db_pool_size,
            DbLimits{settings_.db_statement_timeout_ms, settings_.db_wait_limit_ms,
                     "kinnest-household-server auth"}),
      data_pool_(settings_.data_api_database, settings_.data_api_pool_size,
                 DbLimits{settings_.db_statement_timeout_ms, settings_.db_wait_limit_ms,
                          "kinnest-household-server data API", settings_.data_api_per_user}) {}

App::~App() = default;

void App::health(Respond respond) {
  // Answered at once from what the pool last heard: a database that hangs must not hang this.
  // A failure to reach the database counts at once; an answer counts for a few seconds, so that
  // a busy machine delaying the twice-a-second probe does not read as a database that is down.
  const int64_t now = g_get_monotonic_time();
  const int64_t fresh = 5 * G_USEC_PER_SEC;
  if (pool_.health().up(now, fresh) && data_pool_.health().up(now, fresh)) {
    respond(jsonResponse(200, {{"status", "ok"}, {"database", "up"}}));
  } else {
    respond(jsonResponse(503, {{"status", "unavailable"}, {"database", "down"}}));
  }
}

bool App::isDataApiRequest(const HttpRequest& req) const {
  // The routes handle takes before the data API's never start with its prefix.
  return req.method != "OPTIONS" && req.body.size() <= settings_.max_body_bytes &&
         req.path.rfind("/rest/v1/", 0) == 0;
}

void App::handleDataApi(HttpRequest req, Respond respond) {
  const std::string route = req.path.substr(9);
  rest(std::move(req), route, std::move(respond));
}

void App::handle(HttpRequest req, Respond respond) {
  const std::string& path = req.path;
  if (req.method == "OPTIONS") {
    HttpResponse r;
    r.status = 200;
    r.content_type.clear();
    respond(r);
    return;
  }
  if (req.body.size() > settings_.max_body_bytes) {
    respond(jsonResponse(413, {{"code", "PGRST413"},
                               {"details", nullptr},
                               {"hint", nullptr},
                               {"message", "The request body is larger than 5 MiB."}}));
    return;
  }
  if (path == "/_health" && req.method == "GET") {
    health(respond);
    return;
  }
  if (auto page = outboxPageResponse(req)) {
    respond(std::move(*page));
    return;
  }
  if (path == "/_outbox" && req.method == "GET") {
    if (!outboxReadable(req, outbox_token_)) {
      respond(jsonResponse(
          403, {{"message",
                 "The outbox is readable only with the token in the server's outbox token file."}}));
      return;
    }
    respond(jsonResponse(200, outbox_.list(queryValue(req.query, "to"))));
    return;
  }
  if (path.rfind("/auth/v1/", 0) == 0) {
    auth(req, path.substr(9), respond);
    return;
  }
  if (isDataApiRequest(req)) {
    handleDataApi(std::move(req), respond);
    return;
  }
  if (path.rfind("/functions/v1/", 0) == 0) {
    function(req, path.substr(14), respond);
    return;
  }
  respond(jsonResponse(404, {{"message", "no route matched"}}));
}

}  // namespace kinnest

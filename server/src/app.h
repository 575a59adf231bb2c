// The household server's services behind one dispatch: auth, data API, functions, outbox, health.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "caller.h"
#include "db.h"
#include "http.h"
#include "outbox.h"
#include "rate_limit.h"
#include "schema_cache.h"
#include "settings.h"

namespace kinnest {

int64_t unixNow();
int64_t millisNow();

// Runs the request's statements under the caller's role and claims, as the hosted data API does.
void applyRequestContext(Db& db, const Caller& caller, const HttpRequest& req);
// Whether the session a user's token names still exists (API keys are tied to none).
bool sessionAlive(Db& db, const Caller& caller);
// Both at once, in one statement (one round trip to the database instead of two): whether the
// caller's session is alive, and, when it is, the request's statements set to run as the caller.
// On false nothing may run; the transaction is to be rolled back.
bool enterAsCaller(Db& db, const Caller& caller, const HttpRequest& req);

// The same as the first statement of a transaction sent in one trip (Db::transactionInOneTrip):
// it fails with kSessionEndedState when the caller's session has ended, so that none of the
// statements after it run. Nothing when the caller's token names no session but must.
inline constexpr const char* kSessionEndedState = "PT401";
std::optional<Statement> callerContext(const Caller& caller, const HttpRequest& req);

class App {
 public:
  App(Settings settings, std::unique_ptr<SmtpRelay> relay, std::string outbox_token);
  ~App();

  // Takes the request over: a large body is moved on to the database, never copied. Main loop.
  void handle(HttpRequest req, Respond respond);
  // Whether handle would give `req` to the data API, and handleDataApi may take it instead, on any
  // thread: the data API uses only the settings, the token cache, the schema cache and its own
  // pool, each safe across threads, and answers in the calling thread's context.
  bool isDataApiRequest(const HttpRequest& req) const;
  void handleDataApi(HttpRequest req, Respond respond);

  const Settings& settings() const { return settings_; }
  // Sign-in, the functions and realtime's checks: the server's own database user.
  DbPool& pool() { return pool_; }
  SchemaCache& schema() { return schema_; }
  Outbox& outbox() { return outbox_; }

 private:
  void auth(const HttpRequest& req, const std::string& route, Respond respond);
  void authOtp(const HttpRequest& req, Respond respond);
  void authVerifyLink(const HttpRequest& req, Respond respond);
  void authVerifyCode(const HttpRequest& req, Respond respond);
  void authUser(const HttpRequest& req, Respond respond);
  void authRefresh(const HttpRequest& req, Respond respond);
  void authLogout(const HttpRequest& req, Respond respond);

  void rest(HttpRequest req, const std::string& route, Respond respond);
  void rpc(const HttpRequest& req, const Caller& caller, const std::string& name, Respond respond);

  void function(const HttpRequest& req, const std::string& name, Respond respond);

  void health(Respond respond);

  Settings settings_;
  std::unique_ptr<SmtpRelay> relay_;
  std::string outbox_token_;
  Outbox outbox_;
  SchemaCache schema_;
  SignInMailLimiter otp_limiter_;
  SlidingWindowLimiter code_failures_;
  // Last, so that they are destroyed first: their workers finish the queued jobs, which use the
  // members above, before those go. The data API's pool logs in as a role that can only become
  // anon, authenticated or service_role, as the hosted data API does.
  DbPool pool_;
  DbPool data_pool_;
};

}  // namespace kinnest

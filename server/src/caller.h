// Who is calling: the API key and the bearer token of a request, checked.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "http.h"
#include "settings.h"

namespace kinnest {

struct Caller {
  std::string role;                       // anon, authenticated or service_role
  nlohmann::json claims;                  // the verified JWT payload
  std::optional<std::string> user_id;     // sub
  std::optional<std::string> session_id;  // session_id: every user token names its session
  bool signedIn() const { return role == "authenticated" && user_id.has_value(); }
};

enum class CallerProblem { kNoApiKey, kBadApiKey, kBadToken, kExpiredToken, kBadRole };

// How far ahead a token's `exp` may lie. A user's access token lives as long as this server makes
// them (plus a little clock difference); an API key (anon, service_role) may live for years, but
// never for ever.
inline constexpr int64_t kClockSkewSeconds = 60;
inline constexpr int64_t kMaxApiKeyLifetimeSeconds = int64_t{20} * 366 * 24 * 3600;

// The rules a verified token's claims must meet beyond its signature: a role this API serves, an
// `exp` within reach, and for a user a `sub` and the `session_id` of the session it belongs to.
// Nothing when they hold.
std::optional<CallerProblem> claimsProblem(const nlohmann::json& claims, int64_t now,
                                           int64_t user_token_lifetime_seconds);

struct CallerCheck {
  std::optional<Caller> caller;
  CallerProblem problem = CallerProblem::kBadToken;
};

// The API key must be one this server signed for anon or service_role; the bearer token (the API
// key when absent) decides the role.
CallerCheck identifyCaller(const HttpRequest& req, const Settings& settings, int64_t now);
CallerCheck checkToken(const std::string& token, const Settings& settings, int64_t now);
std::optional<std::string> bearerToken(const HttpRequest& req);
bool isPublishableKey(const std::string& token, const Settings& settings);

}  // namespace kinnest

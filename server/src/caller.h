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
  std::optional<std::string> session_id;  // session_id, for tokens this server issued
  bool signedIn() const { return role == "authenticated" && user_id.has_value(); }
};

enum class CallerProblem { kNoApiKey, kBadApiKey, kBadToken, kExpiredToken, kBadRole };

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

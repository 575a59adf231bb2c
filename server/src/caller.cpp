#include "caller.h"

#include <algorithm>

#include "json_fields.h"
#include "jwt.h"

namespace kinnest {

std::optional<std::string> bearerToken(const HttpRequest& req) {
  auto auth = req.header("authorization");
  if (!auth) return std::nullopt;
  if (auth->size() > 7 && (auth->rfind("Bearer ", 0) == 0 || auth->rfind("bearer ", 0) == 0)) {
    return auth->substr(7);
  }
  return std::nullopt;
}

bool isPublishableKey(const std::string& token, const Settings& settings) {
  return std::find(settings.publishable_keys.begin(), settings.publishable_keys.end(), token) !=
         settings.publishable_keys.end();
}

std::optional<CallerProblem> claimsProblem(const nlohmann::json& claims, int64_t now,
                                           int64_t user_token_lifetime_seconds) {
  const std::string role = stringMember(claims, "role").value_or("");
  if (role != "anon" && role != "authenticated" && role != "service_role") {
    return CallerProblem::kBadRole;
  }
  // verifyJwt has already refused an `exp` that passed; here it must be there and not too far.
  if (!claims.contains("exp") || !claims["exp"].is_number()) return CallerProblem::kBadToken;
  const double exp = claims["exp"].get<double>();
  const int64_t reach = role == "authenticated" ? user_token_lifetime_seconds + kClockSkewSeconds
                                                : kMaxApiKeyLifetimeSeconds;
  if (exp > static_cast<double>(now + reach)) return CallerProblem::kBadToken;
  if (role == "authenticated" &&
      (!stringMember(claims, "sub") || !stringMember(claims, "session_id"))) {
    return CallerProblem::kBadToken;
  }
  return std::nullopt;
}

namespace {
// Every request carries its token (and an API key that is one too): each token's signature is
// checked once, its times on every request.
VerifiedTokens& verifiedTokens() {
  static VerifiedTokens tokens;
  return tokens;
}
}  // namespace

CallerCheck checkToken(const std::string& token, const Settings& settings, int64_t now) {
  CallerCheck check;
  // A publishable key is the anon role. The official client also forwards it as the bearer token
  // (and as a realtime join's access token) while nobody is signed in.
  if (isPublishableKey(token, settings)) {
    check.caller = Caller{"anon", nlohmann::json{{"role", "anon"}}, std::nullopt, std::nullopt};
    return check;
  }
  JwtCheck jwt = verifiedTokens().verify(token, settings.jwt_secret, now);
  if (!jwt.ok()) {
    check.problem =
        jwt.status == JwtStatus::kExpired ? CallerProblem::kExpiredToken : CallerProblem::kBadToken;
    return check;
  }
  if (auto problem = claimsProblem(jwt.claims, now, settings.jwt_expiry_seconds)) {
    check.problem = *problem;
    return check;
  }
  Caller caller;
  caller.role = stringMember(jwt.claims, "role").value_or("");
  caller.user_id = stringMember(jwt.claims, "sub");
  caller.session_id = stringMember(jwt.claims, "session_id");
  caller.claims = std::move(jwt.claims);
  check.caller = std::move(caller);
  return check;
}

CallerCheck identifyCaller(const HttpRequest& req, const Settings& settings, int64_t now) {
  CallerCheck check;
  std::optional<std::string> apikey = req.header("apikey");
  if (!apikey) apikey = queryValue(req.query, "apikey");
  if (!apikey || apikey->empty()) {
    check.problem = CallerProblem::kNoApiKey;
    return check;
  }
  CallerCheck key = checkToken(*apikey, settings, now);
  if (!key.caller || key.caller->role == "authenticated") {
    check.problem = CallerProblem::kBadApiKey;
    return check;
  }
  std::optional<std::string> bearer = bearerToken(req);
  if (!bearer) return key;
  return checkToken(*bearer, settings, now);
}

}  // namespace kinnest

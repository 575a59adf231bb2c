/*
 * Signs claims as HS256 tokens and checks tokens in two stages. The first needs only the token and
 * the secret: structure, algorithm, signature. The second compares the time claims with the
 * caller's clock. VerifiedTokens keeps results of the first stage in a map under its mutex and
 * reruns the second on each use.
 */
#include "jwt.h"

#include "crypto.h"
#include "json_fields.h"

namespace kinnest {

std::string signJwt(const nlohmann::json& claims, std::string_view secret) {
  const std::string header = base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})");
  const std::string payload = base64UrlEncode(claims.dump());
  const std::string signing_input = header + "." + payload;
  return signing_input + "." + base64UrlEncode(hmacSha256(secret, signing_input));
}

namespace {

// What a token's signature vouches for: its claims, or why there are none. The time claims are
// not looked at.
JwtCheck verifySignature(std::string_view token, std::string_view secret) {
  JwtCheck check;
  const size_t first = token.find('.');
  if (first == std::string_view::npos) return check;
  const size_t second = token.find('.', first + 1);
  // Exactly three parts: "a.b" and "a.b.c.d" both keep kMalformed, the status that check starts
  // with.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
    return check;
  }
  std::string header_text, payload_text, signature;
  if (!base64UrlDecode(token.substr(0, first), header_text) ||
      !base64UrlDecode(token.substr(first + 1, second - first - 1), payload_text) ||
      !base64UrlDecode(token.substr(second + 1), signature)) {
    return check;
  }
  nlohmann::json header = parseUntrustedJson(header_text);
  nlohmann::json payload = parseUntrustedJson(payload_text);
  if (!header.is_object() || !payload.is_object()) return check;
  // Only HS256: "none" and asymmetric algorithms must never be accepted with a shared secret.
  if (!header.contains("alg") || header["alg"] != "HS256") {
    check.status = JwtStatus::kUnsupportedAlgorithm;
    return check;
  }
  // The MAC covers the encoded text as received, up to the second dot; dumping the parsed JSON
  // again could reorder keys and fail a good token.
  const std::string expected = hmacSha256(secret, token.substr(0, second));
  if (!constantTimeEquals(expected, signature)) {
    check.status = JwtStatus::kBadSignature;
    return check;
  }
  check.status = JwtStatus::kOk;
  check.claims = std::move(payload);
  return check;
}

// The time claims of a signed token's `claims` against `now`.
JwtStatus timeStatus(const nlohmann::json& claims, int64_t now) {
  if (auto exp = claims.find("exp"); exp != claims.end()) {
    // exp 1000 passes at 999 and fails at 1000, while nbf 1000 passes at 1000. A claim that is not
    // a number fails; an absent one sets no limit.
    if (!exp->is_number() || exp->get<double>() <= static_cast<double>(now)) {
      return JwtStatus::kExpired;
    }
  }
  if (auto nbf = claims.find("nbf"); nbf != claims.end()) {
    if (!nbf->is_number() || nbf->get<double>() > static_cast<double>(now)) {
      return JwtStatus::kNotYetValid;
    }
  }
  return JwtStatus::kOk;
}

JwtCheck withTimes(JwtCheck check, int64_t now) {
  if (!check.ok()) return check;
  check.status = timeStatus(check.claims, now);
  if (!check.ok()) check.claims = nullptr;
  return check;
}

}  // namespace

JwtCheck verifyJwt(std::string_view token, std::string_view secret, int64_t now) {
  return withTimes(verifySignature(token, secret), now);
}

JwtCheck VerifiedTokens::verify(std::string_view token, std::string_view secret, int64_t now) {
  {
    std::lock_guard lock(mutex_);
    // A token remembered under another secret counts as a miss and gets the full check.
    if (auto it = tokens_.find(std::string(token));
        it != tokens_.end() && it->second.secret == secret) {
      JwtCheck check;
      check.status = JwtStatus::kOk;
      check.claims = it->second.claims;
      return withTimes(std::move(check), now);
    }
  }
  JwtCheck check = verifySignature(token, secret);
  if (check.ok()) {
    // Stored before the time check, so a token that is not valid yet is remembered too. The lock
    // is not held while the signature is computed: two threads may verify the same token, and
    // insert_or_assign leaves one entry.
    std::lock_guard lock(mutex_);
    if (tokens_.size() >= capacity_) tokens_.clear();
    tokens_.insert_or_assign(std::string(token), Signed{std::string(secret), check.claims});
  }
  return withTimes(std::move(check), now);
}

size_t VerifiedTokens::size() const {
  std::lock_guard lock(mutex_);
  return tokens_.size();
}

}  // namespace kinnest

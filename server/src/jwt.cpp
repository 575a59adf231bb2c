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

JwtCheck verifyJwt(std::string_view token, std::string_view secret, int64_t now) {
  JwtCheck check;
  const size_t first = token.find('.');
  if (first == std::string_view::npos) return check;
  const size_t second = token.find('.', first + 1);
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
  const std::string expected = hmacSha256(secret, token.substr(0, second));
  if (!constantTimeEquals(expected, signature)) {
    check.status = JwtStatus::kBadSignature;
    return check;
  }
  if (payload.contains("exp")) {
    if (!payload["exp"].is_number() || payload["exp"].get<double>() <= static_cast<double>(now)) {
      check.status = JwtStatus::kExpired;
      return check;
    }
  }
  if (payload.contains("nbf")) {
    if (!payload["nbf"].is_number() || payload["nbf"].get<double>() > static_cast<double>(now)) {
      check.status = JwtStatus::kNotYetValid;
      return check;
    }
  }
  check.status = JwtStatus::kOk;
  check.claims = std::move(payload);
  return check;
}

}  // namespace kinnest

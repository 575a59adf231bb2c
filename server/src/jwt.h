// HS256 JSON Web Tokens: signing and verification.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kinnest {

enum class JwtStatus {
  kOk,
  kMalformed,
  kUnsupportedAlgorithm,
  kBadSignature,
  kExpired,
  kNotYetValid
};

struct JwtCheck {
  JwtStatus status = JwtStatus::kMalformed;
  nlohmann::json claims;  // set when status is kOk
  bool ok() const { return status == JwtStatus::kOk; }
};

std::string signJwt(const nlohmann::json& claims, std::string_view secret);

// Verifies signature (HS256 only) and the time claims against `now` (Unix seconds).
JwtCheck verifyJwt(std::string_view token, std::string_view secret, int64_t now);

}  // namespace kinnest

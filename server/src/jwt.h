// HS256 JSON Web Tokens: signing and verification.
#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>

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

// verifyJwt for tokens that come again and again (a device sends its token with every request):
// a token's signature and JSON are checked the first time it is seen under a secret, its time
// claims against `now` on every use, so the answer is always verifyJwt's. Only tokens with a
// good signature are remembered; when `capacity` of them are, they are all forgotten.
// Safe to use from several threads.
class VerifiedTokens {
 public:
  explicit VerifiedTokens(size_t capacity = 1024) : capacity_(capacity) {}
  JwtCheck verify(std::string_view token, std::string_view secret, int64_t now);
  size_t size() const;

 private:
  struct Signed {
    std::string secret;
    nlohmann::json claims;
  };
  size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Signed> tokens_;
};

}  // namespace kinnest

// Random tokens, hashes and constant-time comparison (OpenSSL).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kinnest {

std::string base64UrlEncode(std::string_view bytes);
// Empty optional-like result: returns false when `text` is not valid base64url.
bool base64UrlDecode(std::string_view text, std::string& out);

std::string hmacSha256(std::string_view key, std::string_view data);
std::string sha256Hex(std::string_view data);
bool constantTimeEquals(std::string_view a, std::string_view b);

// `count` bytes from the system's cryptographic random source.
std::string randomBytes(size_t count);
std::string randomHex(size_t bytes);
// Uniform in [0, bound).
uint32_t randomBelow(uint32_t bound);
// A random version 4 UUID text.
std::string randomUuid();

}  // namespace kinnest

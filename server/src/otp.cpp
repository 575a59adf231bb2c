/*
 * Makes the random link tokens and codes for signing in, turns them into SHA-256 hex digests, and
 * brings mail addresses to one spelling. The code's digest includes the address, so both sides of
 * a comparison need the same spelling of it.
 */
#include "otp.h"

#include <algorithm>
#include <cctype>

#include "crypto.h"

namespace kinnest {

std::string newLinkToken() { return randomHex(32); }

std::string newSignInCode() {
  std::string code;
  // Digits are drawn one by one as text, so a code such as 004217 keeps its leading zeros.
  for (int i = 0; i < 6; ++i) code.push_back(static_cast<char>('0' + randomBelow(10)));
  return code;
}

std::string hashLinkToken(std::string_view token) { return sha256Hex(token); }

std::string hashSignInCode(std::string_view email, std::string_view code) {
  std::string input(email);
  input.push_back(':');
  input.append(code);
  return sha256Hex(input);
}

std::optional<std::string> normalizeEmail(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  if (text.empty() || text.size() > 254) return std::nullopt;
  std::string email(text);
  std::transform(email.begin(), email.end(), email.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const size_t at = email.find('@');
  if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) {
    return std::nullopt;
  }
  const std::string domain = email.substr(at + 1);
  const size_t dot = domain.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 >= domain.size()) return std::nullopt;
  for (unsigned char c : email) {
    // No spaces, controls or characters that could break a mail header.
    if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' ||
        c == '\\' || c == '(' || c == ')' || c == '[' || c == ']') {
      return std::nullopt;
    }
  }
  for (unsigned char c : domain) {
    if (!std::isalnum(c) && c != '.' && c != '-') return std::nullopt;
  }
  return email;
}

}  // namespace kinnest

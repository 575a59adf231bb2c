// One-time sign-in secrets: the link token, the 6-digit code and how they are stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kinnest {

inline constexpr int kOtpLifetimeSeconds = 3600;
// Wrong codes tried against one pending sign-in before it is thrown away.
inline constexpr int kOtpMaxFailedAttempts = 5;
// Wrong codes tried for one address within an hour, across the codes mailed to it: a new mail
// does not give a guesser five more tries.
inline constexpr int kOtpMaxFailedPerHour = 10;

std::string newLinkToken();
std::string newSignInCode();  // six decimal digits, uniformly random
std::string hashLinkToken(std::string_view token);
std::string hashSignInCode(std::string_view email, std::string_view code);

// Lower-cased, trimmed address when it looks like one (local@domain.tld), otherwise nothing.
std::optional<std::string> normalizeEmail(std::string_view text);

}  // namespace kinnest

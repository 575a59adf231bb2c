// Which addresses belong to the app, and what the window does with the others.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kinnest {

inline constexpr std::string_view kAppOrigin = "kinnest://app";
inline constexpr std::string_view kAppIndexUri = "kinnest://app/index.html";
inline constexpr std::string_view kDevServerOrigin = "http://127.0.0.1:5173";

// "scheme://authority" in lower case, for hierarchical addresses; the inner address's origin for
// "blob:" addresses; empty for anything else (about:, data:, mailto:, malformed).
std::string origin_of(std::string_view uri);

enum class NavigationVerdict {
  kStay,           // the app's own pages
  kOpenInBrowser,  // an http(s) address elsewhere: the user's browser shows it
  kRefuse,         // anything else the window must not show
};

NavigationVerdict judge_navigation(std::string_view uri, std::span<const std::string> app_origins);

// Reads the stored notification grants (one origin a line); only the app's own origins count,
// whatever else the file holds.
std::vector<std::string> parse_notification_grants(std::string_view text,
                                                   std::span<const std::string> app_origins);

std::string format_notification_grants(std::span<const std::string> origins);

}  // namespace kinnest

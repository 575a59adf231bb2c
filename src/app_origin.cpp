/*
 * Reduces addresses to origins and decides from them what the window may show and which stored
 * notification grants count. Navigation and grants share one membership test, an exact comparison
 * with the app's origin list, so entries in that list must be in the lower-case form origin_of
 * produces.
 */
#include "app_origin.h"

#include <algorithm>
#include <cctype>

namespace kinnest {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_app_origin(std::string_view origin, std::span<const std::string> app_origins) {
  // An empty origin stands for "no origin" and must not match, even if the list held an empty
  // entry.
  return !origin.empty() &&
         std::find(app_origins.begin(), app_origins.end(), origin) != app_origins.end();
}

}  // namespace

std::string origin_of(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string scheme = lower(uri.substr(0, colon));
  if (!std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
      })) {
    return {};
  }
  std::string_view rest = uri.substr(colon + 1);
  if (scheme == "blob") return origin_of(rest);
  if (rest.substr(0, 2) != "//") return {};
  rest.remove_prefix(2);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return {};
  return scheme + "://" + lower(authority);
}

NavigationVerdict judge_navigation(std::string_view uri, std::span<const std::string> app_origins) {
  // An empty frame belongs to whoever made it; WebKit gives it the parent's origin.
  if (uri == "about:blank" || uri == "about:srcdoc") return NavigationVerdict::kStay;
  const std::string origin = origin_of(uri);
  if (is_app_origin(origin, app_origins)) return NavigationVerdict::kStay;
  if (uri.substr(0, 5) != "blob:" &&
      (origin.starts_with("http://") || origin.starts_with("https://"))) {
    return NavigationVerdict::kOpenInBrowser;
  }
  return NavigationVerdict::kRefuse;
}

std::vector<std::string> parse_notification_grants(std::string_view text,
                                                   std::span<const std::string> app_origins) {
  std::vector<std::string> granted;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Trimming also removes the '\r' of CRLF line ends.
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
      line.remove_suffix(1);
    }
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) {
      line.remove_prefix(1);
    }
    const std::string origin(line);
    // Duplicates are dropped and the first occurrence keeps its place; blank lines fail the origin
    // test.
    if (is_app_origin(origin, app_origins) &&
        std::find(granted.begin(), granted.end(), origin) == granted.end()) {
      granted.push_back(origin);
    }
  }
  return granted;
}

// Writes the format parse_notification_grants reads; the newline after each origin is its
// separator.
std::string format_notification_grants(std::span<const std::string> origins) {
  std::string text;
  for (const std::string& origin : origins) text += origin + "\n";
  return text;
}

}  // namespace kinnest

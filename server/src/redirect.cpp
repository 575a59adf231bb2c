/*
 * Decides whether a browser may be sent to a requested address. The address and each allow-list
 * entry go through the same strict parser, which yields either scheme, host, port and path or
 * nothing, and the parts are then compared one by one. Because both sides are parsed alike, scheme
 * and host are folded to lower case in one place, and text that does not parse matches no entry. A
 * refused address is not an error: the caller gets the site URL instead.
 */
#include "redirect.h"

#include <algorithm>
#include <cctype>

namespace kinnest {

namespace {

struct UrlParts {
  std::string scheme, host, port, path;  // path includes query, if any
};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A strict parse: no user info, no backslashes, no control characters, no fragment.
std::optional<UrlParts> parseUrl(std::string_view url, bool allow_wildcard_port) {
  for (unsigned char c : url) {
    // Browsers read a backslash as a slash in web addresses, so letting one through could make the
    // host compared here differ from the host visited.
    if (c <= 0x20 || c == 0x7f || c == '\\' || c == '#') return std::nullopt;
  }
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(url.substr(0, sep));
  for (char c : parts.scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  std::string_view rest = url.substr(sep + 3);
  size_t auth_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, auth_end);
  // The query stays in the path and ends the host even without a slash: after the scheme,
  // "host?x=1" gives host "host" and path "?x=1".
  parts.path = auth_end == std::string_view::npos ? "" : std::string(rest.substr(auth_end));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  // An IPv6 literal ("[::1]") carries colons of its own: the port follows its closing bracket.
  const size_t bracket = authority.find(']');
  size_t colon = bracket == std::string_view::npos ? authority.rfind(':')
                                                   : authority.find(':', bracket);
  // In "[::1]:3000" the bracket is at 4 and the colon at 5, so the port is 3000. In "[::1]x:3000"
  // the colon is at 6 and the address is refused.
  if (bracket != std::string_view::npos && colon != std::string_view::npos &&
      colon != bracket + 1) {
    return std::nullopt;
  }
  if (colon != std::string_view::npos) {
    parts.host = lower(authority.substr(0, colon));
    parts.port = std::string(authority.substr(colon + 1));
    if (parts.port == "*") {
      if (!allow_wildcard_port) return std::nullopt;
    } else {
      // At most five digits keep std::stoi from overflowing; the range check then refuses 65536 to
      // 99999.
      if (parts.port.empty() || parts.port.size() > 5) return std::nullopt;
      for (char c : parts.port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      }
      if (std::stoi(parts.port) > 65535) return std::nullopt;
    }
  } else {
    parts.host = lower(authority);
  }
  if (parts.host.empty()) return std::nullopt;
  for (char c : parts.host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '[' &&
        c != ']' && c != ':') {
      return std::nullopt;
    }
  }
  return parts;
}

}  // namespace

bool redirectAllowed(std::string_view url, const std::vector<std::string>& allow_list) {
  const auto target = parseUrl(url, false);
  if (!target) return false;
  for (const std::string& entry : allow_list) {
    const auto pattern = parseUrl(entry, true);
    if (!pattern) continue;
    if (pattern->scheme != target->scheme || pattern->host != target->host) continue;
    // Ports are compared as text with no default filled in, so an entry without a port matches
    // only an address without one. An entry with "*" matches both kinds.
    if (pattern->port != "*" && pattern->port != target->port) continue;
    if (!pattern->path.empty() && pattern->path != "/") {
      // A path entry admits itself and what lies below it, never a sibling ("/app" not "/apple").
      const std::string& prefix = pattern->path;
      // A target that starts with the prefix without being equal to it is longer, so reading
      // target->path[prefix.size()] stays in bounds.
      if (target->path != prefix && !(target->path.rfind(prefix, 0) == 0 &&
                                      (prefix.back() == '/' || target->path[prefix.size()] == '/' ||
                                       target->path[prefix.size()] == '?'))) {
        continue;
      }
    }
    return true;
  }
  return false;
}

std::string resolveRedirect(const std::optional<std::string>& requested, std::string_view site_url,
                            const std::vector<std::string>& allow_list) {
  if (requested && !requested->empty()) {
    if (*requested == site_url || redirectAllowed(*requested, allow_list)) return *requested;
  }
  return std::string(site_url);
}

std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(start, end - start);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front())))
      item.remove_prefix(1);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back())))
      item.remove_suffix(1);
    if (!item.empty()) out.emplace_back(item);
    // After the last item end is text.size(), so start moves past it and the loop ends.
    start = end + 1;
  }
  return out;
}

}  // namespace kinnest

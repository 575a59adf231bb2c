// Cross-origin answers: only pages of the origins the app runs from may read what this server
// says (the page in the desktop shell, the configured site, loopback pages while developing).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kinnest {

struct CorsHeaders {
  std::string allow_origin;  // empty: the answer carries no Access-Control-Allow-Origin
  std::string allow_headers;
};

// "scheme://host[:port]" of a URL, without path, query or fragment.
std::string originOf(std::string_view url);

// Whether a request's Origin header names a page allowed to read answers: an entry of
// `allowed` (scheme://host, scheme://host:port or scheme://host:*), or the origin of `site_url`.
bool originAllowed(std::string_view origin, const std::vector<std::string>& allowed,
                   std::string_view site_url);

// The CORS answer for a request's Origin and Access-Control-Request-Headers.
CorsHeaders corsFor(const std::string& origin, const std::string& requested_headers,
                    const std::vector<std::string>& allowed, std::string_view site_url);

}  // namespace kinnest

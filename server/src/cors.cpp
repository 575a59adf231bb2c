/*
 * Decides whether a request's origin may be named in the CORS answer and builds the list of
 * headers it may send. An origin must pass the checks on its form before it is compared with the
 * site's own origin and then the allowed list. A refused origin still gets the header list, but
 * allow_origin is not set.
 */
#include "cors.h"

#include <algorithm>

#include "redirect.h"

namespace kinnest {

namespace {

constexpr const char* kAllowHeaders =
    "authorization, x-client-info, apikey, content-type, accept, accept-profile, content-profile, "
    "prefer, range, range-unit, x-supabase-api-version, x-retry-count, x-region, traceparent, "
    "tracestate, baggage";

bool safeHeaderValue(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char c) { return c == '\r' || c == '\n'; });
}

}  // namespace

std::string originOf(std::string_view url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const size_t end = url.find_first_of("/?#", scheme_end + 3);
  return std::string(url.substr(0, end));
}

bool originAllowed(std::string_view origin, const std::vector<std::string>& allowed,
                   std::string_view site_url) {
  if (origin.empty() || !safeHeaderValue(origin)) return false;
  // An Origin header is an origin and nothing more.
  if (originOf(origin) != origin) return false;
  if (!site_url.empty() && origin == originOf(site_url)) return true;
  return redirectAllowed(origin, allowed);
}

CorsHeaders corsFor(const std::string& origin, const std::string& requested_headers,
                    const std::vector<std::string>& allowed, std::string_view site_url) {
  CorsHeaders cors;
  if (originAllowed(origin, allowed, site_url)) cors.allow_origin = origin;
  cors.allow_headers = kAllowHeaders;
  // A line break in an echoed value could start another response header, so such a list is left
  // out whole.
  if (!requested_headers.empty() && safeHeaderValue(requested_headers)) {
    cors.allow_headers += ", " + requested_headers;
  }
  return cors;
}

}  // namespace kinnest

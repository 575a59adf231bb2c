// Where a sign-in link may send its browser back to.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinnest {

// An allow-list entry: "scheme://host", "scheme://host:port" or "scheme://host:*" (any port),
// optionally followed by a path prefix. An entry without a path admits any path on that origin.
bool redirectAllowed(std::string_view url, const std::vector<std::string>& allow_list);

// The requested address when it is allowed, otherwise the site URL.
std::string resolveRedirect(const std::optional<std::string>& requested, std::string_view site_url,
                            const std::vector<std::string>& allow_list);

// Splits a comma-separated list, trimming spaces and dropping empty entries.
std::vector<std::string> splitList(std::string_view text);

}  // namespace kinnest

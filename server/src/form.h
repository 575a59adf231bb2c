// URL query strings and fragments: form decoding (with '+' as a space) and encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kinnest {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Splits "a=1&b=x+y" into ordered pairs, percent-decoding both sides. Keeps duplicates.
QueryParams parseQueryString(std::string_view raw);

// The first value of `key`, if present.
std::optional<std::string> queryValue(const QueryParams& params, std::string_view key);

// Percent-decodes; `plus_is_space` for form encoding. Invalid escapes are kept as typed.
std::string percentDecode(std::string_view text, bool plus_is_space);

// Form-encodes one value: unreserved characters stay, a space becomes '+', the rest %XX.
std::string formEncode(std::string_view text);

// Joins pairs as form-encoded "k=v&k2=v2".
std::string formEncodePairs(const QueryParams& pairs);

}  // namespace kinnest

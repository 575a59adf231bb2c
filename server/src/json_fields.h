// Reading JSON that came from outside: a member of the wrong type is treated as absent or refused,
// never thrown about, and nesting is bounded before a document is built.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kinnest {

// Deeper than any document this server serves; copying and writing JSON recurse once per level,
// so a deeper one could exhaust a thread's stack.
inline constexpr int kMaxJsonDepth = 256;

// Whether arrays and objects in `text` nest at most `limit` levels (strings are skipped).
bool jsonDepthWithin(std::string_view text, int limit);

// The parsed document, or a discarded value (is_discarded()) when `text` is not JSON or nests
// deeper than kMaxJsonDepth.
nlohmann::json parseUntrustedJson(std::string_view text);

// The outline of a request body that goes to the database as it stands: its top two levels with
// every value replaced by null (an object's members; an array's elements, objects again outlined
// by their members, anything else as null), or a discarded value when `text` is not JSON or nests
// too deep. The text is checked as JSON in full (strings as well-formed UTF-8; a NUL byte is
// never JSON), but no tree of the document is built and no value is copied, so a large body
// costs one quick pass.
nlohmann::json outlineUntrustedJson(std::string_view text);

// The member `name` of `object` when it is a string; nothing when it is missing, null, of another
// type, or `object` is not an object.
inline std::optional<std::string> stringMember(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace kinnest

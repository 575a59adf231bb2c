// Reading JSON that came from outside: a member of the wrong type is treated as absent or refused,
// never thrown about, and nesting is bounded before a document is built.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A member of a top-level JSON object as it stands in the text: its decoded name and its value's
// text, from the value's first character to its last.
struct JsonMember {
  std::string name;
  std::string_view value;
};

// The same outline, and with it, when the text is one object, that object's members in the order
// they come (a name given twice comes twice; the last one is the value JSON readers keep). The
// members' values point into `text`.
nlohmann::json outlineUntrustedJson(std::string_view text, std::vector<JsonMember>& members);

// The text of a JSON string value (its quotes included), decoded: escapes undone, surrogate pairs
// joined into one character. Nothing when `raw` is not one well-formed JSON string.
std::optional<std::string> decodeJsonString(std::string_view raw);

// The member `name` of `object` when it is a string; nothing when it is missing, null, of another
// type, or `object` is not an object.
inline std::optional<std::string> stringMember(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace kinnest

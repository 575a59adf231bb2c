// Reading fields of JSON that came from outside: a member of the wrong type is treated as absent
// or refused, never thrown about.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kinnest {

// The member `name` of `object` when it is a string; nothing when it is missing, null, of another
// type, or `object` is not an object.
inline std::optional<std::string> stringMember(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace kinnest

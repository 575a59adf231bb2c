/*
 * Scans a row's JSON text once, copying it without the whitespace between tokens and noting where
 * each top-level value lands in the copy. Single columns can then be parsed from those slices
 * without building a tree for the whole row. The offsets index the compacted text, not the input,
 * so a row's text must not change once its members are recorded. Building the message splices
 * record text in unparsed.
 */
#include "change_message.h"

#include "json_fields.h"

namespace kinnest {

CompactRow compactRow(std::string_view in) {
  CompactRow row;
  row.text.reserve(in.size());
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  // Inside the top-level object: whether a member's name comes next, where the string being
  // read began, and where the current member's value began.
  const bool object = [&] {
    for (char c : in) {
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c == '{';
    }
    return false;
  }();
  bool name_next = false;
  size_t string_start = 0;
  size_t value_start = 0;
  std::string name;
  // Runs before the delimiter is appended, so the length leaves it out: in {"a":1,"b":2} the first
  // value has offset 5 and length 1. Zero means no value is open, since a real one follows at
  // least the brace.
  auto endMember = [&] {
    if (value_start > 0) row.members.push_back({std::move(name), value_start, row.text.size() - value_start});
    name.clear();
    value_start = 0;
  };
  for (const char c : in) {
    if (in_string) {
      row.text += c;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
        if (object && depth == 1 && name_next) {
          name = decodeJsonString(std::string_view(row.text).substr(string_start)).value_or("");
        }
      }
      continue;
    }
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        continue;
      case '"':
        in_string = true;
        string_start = row.text.size();
        break;
      case '{':
      case '[':
        ++depth;
        if (object && depth == 1) name_next = true;
        break;
      case '}':
      case ']':
        // In {} a name is still awaited, so no member is recorded.
        if (object && depth == 1 && !name_next) endMember();
        --depth;
        break;
      case ':':
        if (object && depth == 1) {
          name_next = false;
          value_start = row.text.size() + 1;
        }
        break;
      case ',':
        if (object && depth == 1) {
          endMember();
          name_next = true;
        }
        break;
      default:
        break;
    }
    row.text += c;
  }
  return row;
}

nlohmann::json rowColumns(const CompactRow& row, const std::set<std::string>& names) {
  nlohmann::json columns = nlohmann::json::object();
  for (const auto& m : row.members) {
    if (names.count(m.name)) {
      columns[m.name] = nlohmann::json::parse(std::string_view(row.text).substr(m.offset, m.length));
    }
  }
  return columns;
}

std::string changeData(const nlohmann::json& head, std::string_view record_json) {
  std::string data = head.dump();
  if (record_json.empty()) return data;
  data.pop_back();  // the closing brace
  // An empty head leaves only "{" here, which must not be followed by a comma.
  data += data.size() > 1 ? ",\"record\":" : "\"record\":";
  data += record_json;
  data += '}';
  return data;
}

}  // namespace kinnest

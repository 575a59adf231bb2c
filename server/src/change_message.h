// The data of a postgres_changes message, written from the row's text as the database gave it:
// a household's row holds its whole document, which the feed neither builds as a tree nor writes
// again; only the columns a subscription filters on and the key are read out of it.
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kinnest {

// A row's JSON text (jsonb as PostgreSQL writes it, so well-formed) without the whitespace between
// its tokens, and, when it is an object, its top-level members: each name decoded, with where its
// value stands in `text` (offset and length).
struct CompactRow {
  std::string text;
  struct Member {
    std::string name;
    size_t offset = 0;
    size_t length = 0;
  };
  std::vector<Member> members;
};
CompactRow compactRow(std::string_view json_text);

// The members of the row named in `names`, parsed; the others are left out.
nlohmann::json rowColumns(const CompactRow& row, const std::set<std::string>& names);

// The message's data: the members of `head` (schema, table, commit_timestamp, type, columns,
// errors, old_record) and, when `record_json` is not empty, "record" with that text as it stands.
std::string changeData(const nlohmann::json& head, std::string_view record_json);

}  // namespace kinnest

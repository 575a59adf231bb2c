// Asks the database whether realtime subscribers may read rows, many subscribers at a time: one
// statement per table (realtime.kinnest_readable) answers every question about its rows, each
// under its subscriber's role and claims as the table's own access rules decide for the data API.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "access_decisions.h"

namespace kinnest {

class Db;

// A row as questions name it; shared by every question about it.
struct AccessRow {
  std::string schema;
  std::string table;
  std::vector<std::string> key_columns;  // the table's primary key
  nlohmann::json key_values;             // the row's key: column to value
};

struct AccessQuestion {
  AccessDecisions::Key key;
  std::string role;
  std::shared_ptr<const std::string> claims;  // the subscriber's verified claims, as JSON text
  std::optional<std::string> session;         // the session its token names
  std::shared_ptr<const AccessRow> row;
};

enum class AccessAnswer {
  kReadable,
  kHidden,
  kUnseen,  // hidden, and no such row exists: nothing to remember for the row's later versions
  kFailed,  // the database refused the question (no grant, an error in a rule): no verdict
};

// The answers in the order of `questions`, in one read-only transaction (one snapshot); throws
// DbError or DbUnavailable when the database cannot answer at all.
std::vector<AccessAnswer> askAccess(Db& db, const std::vector<AccessQuestion>& questions);

}  // namespace kinnest

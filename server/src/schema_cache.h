// Columns and primary keys of the tables the data API and the realtime feed serve, read from the
// catalog once per table and kept (the schema does not change while the server runs).
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "db.h"
#include "rest_query.h"

namespace kinnest {

class SchemaCache {
 public:
  // The table in schema `schema`, or nothing when there is no such table or view.
  std::optional<TableInfo> table(Db& db, const std::string& schema, const std::string& name);

 private:
  std::mutex mutex_;
  std::map<std::string, TableInfo> tables_;
};

}  // namespace kinnest

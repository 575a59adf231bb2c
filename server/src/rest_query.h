// The data API's request subset: query-string parsing with column checks and the SQL built from
// it. Values only ever reach SQL as bound parameters; names only after they matched a column.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "form.h"
#include "json_fields.h"
#include "result.h"

namespace kinnest {

struct ColumnInfo {
  std::string name;
  std::string type;  // udt name: uuid, text, jsonb, timestamptz, ...
  std::string type_schema = "pg_catalog";  // where the type is defined
};

struct TableInfo {
  std::string schema;
  std::string name;
  std::vector<ColumnInfo> columns;
  std::vector<std::string> primary_key;
  bool hasColumn(std::string_view column) const;
  const ColumnInfo* column(std::string_view column) const;
};

struct RestError {
  int status = 400;
  std::string code;
  std::string message;
  std::optional<std::string> details;
  std::optional<std::string> hint;
  nlohmann::json toJson() const;
};

enum class RestMethod { kGet, kPost, kDelete };

struct Filter {
  std::string column;
  std::string value;
};

enum class Resolution { kNone, kMergeDuplicates, kIgnoreDuplicates };

struct Prefer {
  bool return_representation = false;
  Resolution resolution = Resolution::kNone;
  bool missing_default = false;
};

Prefer parsePrefer(std::string_view header);
// Whether the Accept header asks for one object rather than an array.
bool wantsSingleObject(std::string_view accept);

struct RestQuery {
  std::vector<std::string> select;  // the column list; '*' expanded
  std::vector<Filter> filters;
  std::optional<long> limit;
  std::vector<std::string> on_conflict;
};

using QueryParse = Result<RestQuery, RestError>;
QueryParse parseRestQuery(const TableInfo& table, const QueryParams& params, RestMethod method);

struct SqlStatement {
  std::string sql;
  std::vector<std::optional<std::string>> params;
  // Result columns: (0) JSON array text of rows when `returns_rows`, then (1) rows affected and
  // (2) rows newly inserted; a statement without `returns_rows` yields only the command status.
  bool returns_rows = false;
};

std::string quoteIdent(std::string_view name);

SqlStatement buildSelect(const TableInfo& table, const RestQuery& query);

struct InsertBody {
  std::vector<std::string> columns;  // checked against the table
  bool is_array = false;
};
using BodyParse = Result<InsertBody, RestError>;
// Reads the JSON body of an insert: one object or an array of objects, keys all known columns.
BodyParse parseInsertBody(const TableInfo& table, const nlohmann::json& body,
                          const std::optional<std::string>& columns_param);

// The call of function public.`name` with the arguments taken by name out of the request body,
// which is bound as $1 as it came (the caller selects from "(select $1::jsonb as a) kinnest_args");
// sql holds the call expression, params the body and then the argument names. A jsonb argument is
// passed as the member itself, json as its text, any other type as the member's text cast to it.
// Names and types are the catalog's own, matched against the body's members.
SqlStatement buildRpcCall(const std::string& name, const std::vector<std::string>& arg_names,
                          const std::vector<std::string>& arg_types, std::string body_json);

SqlStatement buildInsert(const TableInfo& table, const RestQuery& query, const InsertBody& body,
                         const Prefer& prefer, std::string body_json);

// One value of the row to insert, bound as a parameter of its own: its text (nothing for SQL null)
// and the SQL type it is read as.
struct BoundValue {
  std::optional<std::string> text;
  std::string_view type;
  bool operator==(const BoundValue&) const = default;
};

// The row of a one-object body as values of its own, one per column of `body`, in that order,
// when each member can go to the database as it stands and means there what
// jsonb_populate_record would make of it: any value for a json or jsonb column (its text, read
// once by the database), and for uuid, text, varchar, date, timestamp, timestamptz, numeric and
// boolean columns null, a string (decoded), true or false, and a number for numeric. Nothing
// otherwise (an array or nested object, a number for another type, a string holding the NUL
// character, a type of another schema, a domain): such bodies go through jsonb_populate_record.
// `members` are the body's, as outlineUntrustedJson gave them.
std::optional<std::vector<BoundValue>> directValues(const TableInfo& table, const InsertBody& body,
                                                    const std::vector<JsonMember>& members);

// The insert of one row whose values are bound one per column (see directValues).
SqlStatement buildInsert(const TableInfo& table, const RestQuery& query, const InsertBody& body,
                         const Prefer& prefer, std::vector<BoundValue> values);
SqlStatement buildDelete(const TableInfo& table, const RestQuery& query, const Prefer& prefer);

// Whether `name` is a plain SQL identifier as this API accepts them in paths.
bool isPlainIdentifier(std::string_view name);

// The hosted data API's mapping from a SQLSTATE to an HTTP status.
int statusForSqlState(std::string_view sqlstate, bool authenticated);

}  // namespace kinnest

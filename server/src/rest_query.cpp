/*
 * Turns a data API request into SQL and database error states into HTTP statuses, without touching
 * the database itself. Query parameters and the body's outline are checked against a TableInfo and
 * become a RestQuery and an InsertBody, from which the build functions write a SqlStatement.
 * Filter and body values travel as numbered parameters, while names are quoted into the SQL text,
 * so the builders count on names having been checked first. A statement marked returns_rows yields
 * one row holding JSON text, a row count and an inserted count, read by position.
 */
#include "rest_query.h"

#include <cctype>

namespace kinnest {

bool TableInfo::hasColumn(std::string_view c) const { return column(c) != nullptr; }

// Finds a column by its exact, case-sensitive name, or gives null. The pointer leads into
// `columns` and holds only while that vector is unchanged.
const ColumnInfo* TableInfo::column(std::string_view c) const {
  for (const auto& col : columns) {
    if (col.name == c) return &col;
  }
  return nullptr;
}

// Absent details and hint are written as null, so an error always has the same four members.
nlohmann::json RestError::toJson() const {
  nlohmann::json j;
  j["code"] = code;
  j["details"] = details ? nlohmann::json(*details) : nlohmann::json(nullptr);
  j["hint"] = hint ? nlohmann::json(*hint) : nlohmann::json(nullptr);
  j["message"] = message;
  return j;
}

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Empty items are kept: "a,,b" gives three items and an empty text gives one. Column lists depend
// on this to refuse a stray comma, since an empty name matches no column.
std::vector<std::string> splitComma(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(trim(text.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

// The client quotes names in `columns` ("a","b"); plain names are taken as they are.
std::string unquote(std::string_view name) {
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    return std::string(name.substr(1, name.size() - 2));
  }
  return std::string(name);
}

RestError unknownColumn(const TableInfo& table, std::string_view column) {
  RestError e;
  e.status = 400;
  e.code = "42703";
  e.message = "column " + table.name + "." + std::string(column) + " does not exist";
  return e;
}

RestError unsupported(std::string message, std::optional<std::string> details = std::nullopt) {
  RestError e;
  e.status = 400;
  e.code = "PGRST100";
  e.message = std::move(message);
  e.details = std::move(details);
  e.hint = "This server answers select, eq filters, limit, on_conflict and columns only.";
  return e;
}

std::string qualified(const TableInfo& table) {
  return quoteIdent(table.schema) + "." + quoteIdent(table.name);
}

std::string columnList(const std::vector<std::string>& columns) {
  std::string out;
  for (const auto& c : columns) {
    if (!out.empty()) out += ", ";
    out += quoteIdent(c);
  }
  return out;
}

// Each value is pushed first and the new size is its number, so numbering goes on from what
// `params` already holds: with one parameter bound, the next filter is $2. Without filters the SQL
// is left as it was.
void appendWhere(std::string& sql, const std::vector<Filter>& filters,
                 std::vector<std::optional<std::string>>& params) {
  for (size_t i = 0; i < filters.size(); ++i) {
    sql += i == 0 ? " where " : " and ";
    params.emplace_back(filters[i].value);
    // The parameter's type is inferred from the column, so a malformed value fails as it would
    // in the hosted API (22P02 for a bad uuid) instead of being compared as text.
    sql += quoteIdent(filters[i].column) + " = $" + std::to_string(params.size());
  }
}

}  // namespace

// Tokens are compared whole, and unknown ones are passed over. When both resolutions are given,
// the later one wins.
Prefer parsePrefer(std::string_view header) {
  Prefer prefer;
  for (const std::string& token : splitComma(header)) {
    if (token == "return=representation") prefer.return_representation = true;
    if (token == "resolution=merge-duplicates") prefer.resolution = Resolution::kMergeDuplicates;
    if (token == "resolution=ignore-duplicates") prefer.resolution = Resolution::kIgnoreDuplicates;
    if (token == "missing=default") prefer.missing_default = true;
  }
  return prefer;
}

bool wantsSingleObject(std::string_view accept) {
  return accept.find("application/vnd.pgrst.object+json") != std::string_view::npos;
}

// PostgreSQL keeps at most 63 bytes of a name by default, and a longer one would be cut short to a
// different name.
bool isPlainIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 63) return false;
  if (!(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  return true;
}

std::string quoteIdent(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // Doubling a quote keeps it inside the identifier instead of ending it: a"b is written as
    // "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Reserved parameter names are handled first, and anything else is a filter on a column. The first
// problem ends the parse with its error. On success `select` is not empty and the names in select,
// filters and on_conflict are all columns of the table, which the builders take for granted.
QueryParse parseRestQuery(const TableInfo& table, const QueryParams& params, RestMethod method) {
  RestQuery query;
  bool select_seen = false;
  for (const auto& [key, value] : params) {
    if (key == "select") {
      if (select_seen) return unsupported("select given more than once");
      select_seen = true;
      for (const std::string& raw : splitComma(value)) {
        if (raw == "*") {
          for (const auto& c : table.columns) query.select.push_back(c.name);
          continue;
        }
        const std::string name = unquote(raw);
        if (name.empty()) return unsupported("empty name in select");
        // A missing plain name is answered as an unknown column below. Text with other characters,
        // such as "a(b)", is reported as unsupported syntax unless a column really has that name.
        if (!isPlainIdentifier(name) && !table.hasColumn(name)) {
          return unsupported("select supports plain column names only",
                             "unsupported select item: " + raw);
        }
        if (!table.hasColumn(name)) return unknownColumn(table, name);
        query.select.push_back(name);
      }
    } else if (key == "limit") {
      // Nine digits fit a long even where it has 32 bits: 999999999 is below 2147483647.
      if (value.empty() || value.size() > 9) return unsupported("limit must be a whole number");
      for (char c : value) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
          return unsupported("limit must be a whole number");
        }
      }
      query.limit = std::stol(value);
    } else if (key == "on_conflict") {
      if (method != RestMethod::kPost) return unsupported("on_conflict applies to POST only");
      for (const std::string& raw : splitComma(value)) {
        const std::string name = unquote(raw);
        if (!table.hasColumn(name)) return unknownColumn(table, name);
        query.on_conflict.push_back(name);
      }
    } else if (key == "columns") {
      // Read together with the body.
    } else if (key == "order" || key == "offset" || key == "or" || key == "and" || key == "not") {
      // Refused rather than skipped, because an answer that ignored one of these would hold other
      // rows, or another order, than the client asked for.
      return unsupported("the query parameter '" + key + "' is not supported");
    } else {
      if (!table.hasColumn(key)) {
        if (!isPlainIdentifier(key)) {
          return unsupported("failed to parse filter (" + key + ")",
                             "filters must name a column of " + table.name);
        }
        return unknownColumn(table, key);
      }
      // "eq.7" filters on "7", and "eq." alone filters on the empty string.
      if (value.rfind("eq.", 0) != 0) {
        return unsupported("failed to parse filter (" + value + ")",
                           "only the eq operator is supported");
      }
      query.filters.push_back({key, value.substr(3)});
    }
  }
  if (!select_seen) {
    for (const auto& c : table.columns) query.select.push_back(c.name);
  }
  if (query.select.empty()) return unsupported("select names no column");
  return query;
}

SqlStatement buildSelect(const TableInfo& table, const RestQuery& query) {
  SqlStatement st;
  st.returns_rows = true;
  std::string inner = "select " + columnList(query.select) + " from " + qualified(table);
  appendWhere(inner, query.filters, st.params);
  if (query.limit) inner += " limit " + std::to_string(*query.limit);
  // json_agg over no rows is null, which coalesce turns into an empty array. The limit sits in the
  // inner select, so count(*) counts the rows returned and not all that match.
  st.sql = "select coalesce(json_agg(r), '[]'::json)::text, count(*), 0 from (" + inner + ") r";
  return st;
}

// Settles which columns the insert names. The `columns` parameter wins over the body's own keys.
// Without it an array gives the union of its rows' keys: [{"a":1},{"a":2,"b":3}] gives a and b,
// and the first row then gets null for b. A name that is no column of the table ends in an error.
BodyParse parseInsertBody(const TableInfo& table, const nlohmann::json& body,
                          const std::optional<std::string>& columns_param) {
  InsertBody parsed;
  RestError bad;
  bad.status = 400;
  bad.code = "PGRST102";
  if (body.is_object()) {
    parsed.is_array = false;
  } else if (body.is_array()) {
    parsed.is_array = true;
    for (const auto& row : body) {
      if (!row.is_object()) {
        bad.message = "All object keys must match";
        bad.details = "every element of the array must be an object";
        return bad;
      }
    }
  } else {
    bad.message = "Empty or invalid json";
    return bad;
  }
  std::vector<std::string> names;
  if (columns_param) {
    for (const std::string& raw : splitComma(*columns_param)) names.push_back(unquote(raw));
  } else if (body.is_object()) {
    for (const auto& item : body.items()) names.push_back(item.key());
  } else {
    for (const auto& row : body) {
      for (const auto& item : row.items()) {
        bool seen = false;
        for (const auto& n : names) seen = seen || n == item.key();
        if (!seen) names.push_back(item.key());
      }
    }
  }
  for (const std::string& name : names) {
    if (!table.hasColumn(name)) {
      RestError e;
      e.status = 400;
      e.code = "PGRST204";
      e.message =
          "Could not find the '" + name + "' column of '" + table.name + "' in the schema cache";
      return e;
    }
  }
  parsed.columns = std::move(names);
  return parsed;
}

// The body is $1 and each argument's name takes the next number, so a first argument "x" of type
// integer becomes "x" => (kinnest_args.a ->> $2)::integer. The result is a bare call: rpc has to
// add the select and the source of kinnest_args. Types are pasted in as SQL text, so they must
// come from the catalog and never from the request.
SqlStatement buildRpcCall(const std::string& name, const std::vector<std::string>& arg_names,
                          const std::vector<std::string>& arg_types, std::string body_json) {
  SqlStatement st;
  st.returns_rows = true;
  st.params.emplace_back(std::move(body_json));
  std::string call = quoteIdent("public") + "." + quoteIdent(name) + "(";
  for (size_t i = 0; i < arg_names.size(); ++i) {
    st.params.emplace_back(arg_names[i]);
    const std::string member = "$" + std::to_string(st.params.size());
    if (i) call += ", ";
    call += quoteIdent(arg_names[i]) + " => ";
    // The -> operator keeps the member as jsonb. For other types ->> gives its text, which the
    // cast then reads, and makes a JSON null an SQL null.
    if (arg_types[i] == "jsonb") {
      call += "kinnest_args.a -> " + member;
    } else if (arg_types[i] == "json") {
      call += "(kinnest_args.a -> " + member + ")::json";
    } else {
      call += "(kinnest_args.a ->> " + member + ")::" + arg_types[i];
    }
  }
  st.sql = call + ")";
  return st;
}

namespace {

// The statement after its `insert into t (columns)` and the row source: the upsert's conflict
// handling and what it answers.
SqlStatement finishInsert(const TableInfo& table, const RestQuery& query, const InsertBody& body,
                          const Prefer& prefer, std::string insert,
                          std::vector<std::optional<std::string>> params) {
  SqlStatement st;
  st.params = std::move(params);
  const bool upsert = prefer.resolution != Resolution::kNone;
  if (upsert) {
    const std::vector<std::string>& target =
        query.on_conflict.empty() ? table.primary_key : query.on_conflict;
    insert += " on conflict (" + columnList(target) + ")";
    std::string sets;
    if (prefer.resolution == Resolution::kMergeDuplicates) {
      for (const auto& c : body.columns) {
        if (!sets.empty()) sets += ", ";
        sets += quoteIdent(c) + " = excluded." + quoteIdent(c);
      }
    }
    // `sets` is empty when duplicates are to be ignored, and also for a merge that names no
    // columns, where "do update set" with nothing after it would not parse.
    insert += sets.empty() ? " do nothing" : " do update set " + sets;
  }
  // An upsert goes on even when no rows are wanted, because a command status does not tell
  // inserted rows from updated ones.
  if (!prefer.return_representation && !upsert) {
    st.sql = insert;
    return st;
  }
  st.returns_rows = true;
  // xmax is 0 for a row this statement inserted and set for one it updated.
  insert += prefer.return_representation ? " returning *, (xmax = 0) as kinnest_inserted"
                                         : " returning (xmax = 0) as kinnest_inserted";
  // Without representation a constant stands in the first column, so the shape stays the same and
  // no row data is sent back.
  const std::string rows = prefer.return_representation
                               ? "(select coalesce(json_agg(r), '[]'::json)::text from (select " +
                                     columnList(query.select) + " from kinnest_rows) r)"
                               : "'[]'";
  // An upsert of 3 rows of which 1 already existed and was updated gives the counts 3 and 2.
  st.sql = "with kinnest_rows as (" + insert + ") select " + rows +
           ", (select count(*) from kinnest_rows)"
           ", (select count(*) from kinnest_rows where kinnest_inserted)";
  return st;
}

// The SQL type a column's bound value is read as, for the types that take a JSON member as it
// stands; nothing for the others.
std::optional<std::string_view> directType(const ColumnInfo& column) {
  // A type in another schema may share one of the names below and yet read its text differently.
  if (column.type_schema != "pg_catalog") return std::nullopt;
  // The database reads the member's text as jsonb; a json column gets that jsonb's text, as
  // jsonb_populate_record gives it. The text is bound as text and read as jsonb by the statement
  // itself, not as the values are bound: the same document then costs the statement's triggers
  // less (a household's document is read back and copied by them), and with one household's
  // writers queued on its row, the row's lock is held that much less long.
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"jsonb", "text::jsonb"},   {"json", "text::jsonb::json"}, {"uuid", "uuid"},
      {"text", "text"},     {"varchar", "varchar"},  {"date", "date"},
      {"timestamp", "timestamp"}, {"timestamptz", "timestamptz"}, {"numeric", "numeric"},
      {"bool", "boolean"},
  };
  for (const auto& [name, cast] : kTypes) {
    if (column.type == name) return cast;
  }
  // An int4 column ends up here, for example, and one such member sends the whole insert through
  // jsonb_populate_record.
  return std::nullopt;
}

// A member's value as its column's bound value (see directValues); nothing when it cannot be.
std::optional<BoundValue> directValue(const ColumnInfo& column, std::string_view value) {
  const std::optional<std::string_view> type = directType(column);
  if (!type || value.empty()) return std::nullopt;
  // JSON null is SQL null, whatever the column's type.
  if (value == "null") return BoundValue{std::nullopt, *type};
  // Taken before the switch because objects and arrays, refused there for the other types, are
  // ordinary values here. The raw text is kept, quotes included, since it is read as JSON again.
  if (column.type == "jsonb" || column.type == "json") return BoundValue{std::string(value), *type};
  switch (value.front()) {
    case '"': {
      std::optional<std::string> text = decodeJsonString(value);
      // No text parameter holds a NUL; the database refuses it in its own words.
      if (!text || text->find('\0') != std::string::npos) return std::nullopt;
      return BoundValue{std::move(text), *type};
    }
    case 't':
    case 'f':
      return BoundValue{std::string(value), *type};
    case '{':
    case '[':
      return std::nullopt;
    default:
      // A number: jsonb keeps it as numeric, whose text another type's reader may take
      // differently from the number's own text.
      if (column.type != "numeric") return std::nullopt;
      return BoundValue{std::string(value), *type};
  }
}

}  // namespace

// Gives one value for each body column, in the same order, or nothing when any of them cannot be
// bound. buildInsert pairs values with columns by position, so leaving one out would shift those
// after it.
std::optional<std::vector<BoundValue>> directValues(const TableInfo& table, const InsertBody& body,
                                                    const std::vector<JsonMember>& members) {
  if (body.is_array || body.columns.empty()) return std::nullopt;
  std::vector<BoundValue> values;
  for (const std::string& name : body.columns) {
    const ColumnInfo* column = table.column(name);
    // A name given twice keeps its last value, as in jsonb.
    const JsonMember* member = nullptr;
    for (const JsonMember& m : members) {
      if (m.name == name) member = &m;
    }
    if (!column || !member) return std::nullopt;
    std::optional<BoundValue> value = directValue(*column, member->value);
    if (!value) return std::nullopt;
    values.push_back(std::move(*value));
  }
  return values;
}

// Sends the body as the single parameter $1 and lets the database turn it into rows of the table's
// own type, which null::table names. Only the listed columns are selected and inserted, so the
// others get their defaults and not the nulls that the record holds for them.
SqlStatement buildInsert(const TableInfo& table, const RestQuery& query, const InsertBody& body,
                         const Prefer& prefer, std::string body_json) {
  std::string insert = "insert into " + qualified(table);
  if (body.columns.empty()) {
    insert += " default values";
  } else {
    const std::string cols = columnList(body.columns);
    insert += " (" + cols + ") select " + cols + " from " +
              (body.is_array ? "jsonb_populate_recordset" : "jsonb_populate_record") +
              "(null::" + qualified(table) + ", $1::jsonb)";
  }
  std::vector<std::optional<std::string>> params;
  params.emplace_back(std::move(body_json));
  return finishInsert(table, query, body, prefer, std::move(insert), std::move(params));
}

// `values` must match body.columns in number and order, as the result of directValues does. A uuid
// column followed by a jsonb one gives "values ($1::uuid, $2::text::jsonb)".
SqlStatement buildInsert(const TableInfo& table, const RestQuery& query, const InsertBody& body,
                         const Prefer& prefer, std::vector<BoundValue> values) {
  std::string insert = "insert into " + qualified(table) + " (" + columnList(body.columns) +
                       ") values (";
  std::vector<std::optional<std::string>> params;
  for (BoundValue& value : values) {
    params.push_back(std::move(value.text));
    if (params.size() > 1) insert += ", ";
    insert += "$" + std::to_string(params.size()) + "::" + std::string(value.type);
  }
  insert += ")";
  return finishInsert(table, query, body, prefer, std::move(insert), std::move(params));
}

SqlStatement buildDelete(const TableInfo& table, const RestQuery& query, const Prefer& prefer) {
  SqlStatement st;
  std::string del = "delete from " + qualified(table);
  appendWhere(del, query.filters, st.params);
  if (!prefer.return_representation) {
    st.sql = del;
    return st;
  }
  st.returns_rows = true;
  // "returning *" passes whole rows to the outer select, which picks the requested columns from
  // them. The last column is 0 because a delete inserts nothing.
  st.sql = "with kinnest_rows as (" + del +
           " returning *) select (select coalesce(json_agg(r), '[]'::json)::text from (select " +
           columnList(query.select) +
           " from kinnest_rows) r), (select count(*) from kinnest_rows), 0";
  return st;
}

int statusForSqlState(std::string_view s, bool authenticated) {
  // Lets a database function choose the status: PT404 builds 4, 40 and then 404. PT200 lies
  // outside 400 to 599 and gives 400, as does a code with a letter among its last three
  // characters.
  if (s.size() == 5 && s.substr(0, 2) == "PT") {
    int status = 0;
    for (char c : s.substr(2)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return 400;
      status = status * 10 + (c - '0');
    }
    return status >= 400 && status < 600 ? status : 400;
  }
  if (s == "23503" || s == "23505") return 409;
  // Missing privilege: a caller who is already signed in gets 403, while for an anonymous one 401
  // says that signing in may help.
  if (s == "42501") return authenticated ? 403 : 401;
  if (s == "42P01" || s == "42883") return 404;
  if (s == "25006") return 405;
  if (s == "57014") return 500;
  // Connection failures (class 08), exhausted resources (class 53) and a server shutting down or
  // starting up are conditions that can pass, hence 503 and not 500.
  if (s.substr(0, 2) == "08" || s.substr(0, 2) == "53" || s == "57P01" || s == "57P02" ||
      s == "57P03") {
    return 503;
  }
  if (s == "XX000" || s.substr(0, 2) == "58") return 500;
  return 400;
}

}  // namespace kinnest

/*
 * Follows a REST request from its query string and body to the SQL sent to Postgres. A query is
 * parsed against a table's columns, and a body is reduced to its column names; the builders then
 * combine both with the Prefer header into a statement and its parameters. Values travel as
 * parameters while names are checked and quoted into the text. An insert binds either the whole
 * body as one document or, where directValues allows it, each column on its own. Most expectations
 * compare the exact SQL, so a change in a builder's wording shows up here.
 */
#include "rest_query.h"

#include <gtest/gtest.h>

namespace kinnest {
namespace {

// The table most queries below are parsed against. The order of its columns matters, as "select=*"
// expands to it.
TableInfo households() {
  TableInfo t;
  t.schema = "public";
  t.name = "households";
  t.columns = {{"id", "uuid"}, {"name", "text"}, {"invite_code", "text"}, {"created_by", "uuid"}};
  t.primary_key = {"id"};
  return t;
}

RestQuery parseOk(const std::string& query, RestMethod method = RestMethod::kGet) {
  QueryParse p = parseRestQuery(households(), parseQueryString(query), method);
  // Recording the failure doesn't stop the function; the std::get after it then throws, which ends
  // the test with the server's message already printed.
  if (auto* e = std::get_if<RestError>(&p)) ADD_FAILURE() << query << ": " << e->message;
  return std::get<RestQuery>(p);
}

TEST(RestQuery, ReadsThePagesQueries) {
  RestQuery q = parseOk("select=*&invite_code=eq.ABC+234");
  EXPECT_EQ(q.select, (std::vector<std::string>{"id", "name", "invite_code", "created_by"}));
  ASSERT_EQ(q.filters.size(), 1u);
  EXPECT_EQ(q.filters[0].column, "invite_code");
  EXPECT_EQ(q.filters[0].value, "ABC 234");  // form encoding: '+' is a space

  // Splitting at & and = comes before decoding, so a%26b%3Dc stays one value, "a&b=c".
  q = parseOk("select=id,name&id=eq.x&name=eq.a%26b%3Dc&limit=1");
  EXPECT_EQ(q.select, (std::vector<std::string>{"id", "name"}));
  EXPECT_EQ(q.filters[1].value, "a&b=c");
  EXPECT_EQ(q.limit, 1);

  // The list is split after decoding, so an encoded comma separates names too.
  q = parseOk("on_conflict=id%2Cname&columns=%22id%22,%22name%22", RestMethod::kPost);
  EXPECT_EQ(q.on_conflict, (std::vector<std::string>{"id", "name"}));
}

struct Refusal {
  const char* query;
  RestMethod method;
  int status;
  const char* code;
};

class RestQueryRefuses : public ::testing::TestWithParam<Refusal> {};

// Two codes are told apart: 42703 for a column the table lacks, PGRST100 for a query that can't be
// read or isn't supported. The parse must fail as a whole; no part of the query is quietly
// dropped.
TEST_P(RestQueryRefuses, OutsideTheSubset) {
  const Refusal& r = GetParam();
  QueryParse p = parseRestQuery(households(), parseQueryString(r.query), r.method);
  ASSERT_TRUE(std::holds_alternative<RestError>(p)) << r.query;
  const RestError& e = std::get<RestError>(p);
  EXPECT_EQ(e.status, r.status) << r.query;
  EXPECT_EQ(e.code, r.code) << r.query;
  EXPECT_FALSE(e.message.empty());
}

// The method matters as well: on_conflict=id is refused for a GET, though a POST accepts the
// parameter. With a POST, the text after "id)" is simply part of a name that no column has, hence
// 42703.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestQueryRefuses,
    ::testing::Values(Refusal{"nope=eq.1", RestMethod::kGet, 400, "42703"},
                      Refusal{"select=id,nope", RestMethod::kGet, 400, "42703"},
                      Refusal{"select=id,(select+1)", RestMethod::kGet, 400, "PGRST100"},
                      Refusal{"select=id::text", RestMethod::kGet, 400, "PGRST100"},
                      Refusal{"select=members(*)", RestMethod::kGet, 400, "PGRST100"},
                      Refusal{"id%22%3Did+or+%221=eq.1", RestMethod::kGet, 400, "PGRST100"},
                      Refusal{"name=like.a*", RestMethod::kGet, 400, "PGRST100"},
                      Refusal{"name=neq.a", RestMethod::kGet, 400, "PGRST100"},
                      Refusal{"order=name", RestMethod::kGet, 400, "PGRST100"},
                      Refusal{"limit=-1", RestMethod::kGet, 400, "PGRST100"},
                      Refusal{"limit=1e3", RestMethod::kGet, 400, "PGRST100"},
                      Refusal{"on_conflict=id", RestMethod::kGet, 400, "PGRST100"},
                      Refusal{"on_conflict=id)+do+nothing;--", RestMethod::kPost, 400, "42703"},
                      Refusal{"select=id&select=name", RestMethod::kGet, 400, "PGRST100"}));

TEST(RestSql, ValuesAreBoundAndNamesQuoted) {
  // The value holds a quote and a semicolon once decoded. It must appear only in the parameters,
  // with $1 in its place, while the limit is written into the text as a number.
  RestQuery q = parseOk("select=id&invite_code=eq.x'%3B+drop+table+households;--&limit=2");
  SqlStatement st = buildSelect(households(), q);
  // json_agg over no rows gives null, so coalesce turns an empty result into '[]'. The three
  // columns are the rows as JSON, their count and a count of inserted rows, here 0; an insert that
  // returns rows has the same layout.
  EXPECT_EQ(st.sql,
            "select coalesce(json_agg(r), '[]'::json)::text, count(*), 0 from (select \"id\" from "
            "\"public\".\"households\" where \"invite_code\" = $1 limit 2) r");
  ASSERT_EQ(st.params.size(), 1u);
  EXPECT_EQ(*st.params[0], "x'; drop table households;--");
}

TEST(RestSql, UpsertMergesThePayloadColumnsOnTheConflictTarget) {
  RestQuery q = parseOk("on_conflict=invite_code", RestMethod::kPost);
  auto body = parseInsertBody(households(), nlohmann::json{{"name", "A"}, {"invite_code", "C"}},
                              std::nullopt);
  ASSERT_TRUE(std::holds_alternative<InsertBody>(body));
  // The document handed over next, "{...}", isn't valid JSON. It has to come back unchanged as $1,
  // which shows that the builder binds the text without reading it.
  Prefer prefer = parsePrefer("resolution=merge-duplicates, missing=default");
  SqlStatement st = buildInsert(households(), q, std::get<InsertBody>(body), prefer, "{...}");
  // Object keys come in name order from the JSON reader.
  EXPECT_NE(st.sql.find("insert into \"public\".\"households\" (\"invite_code\", \"name\") select "
                        "\"invite_code\", \"name\" from jsonb_populate_record(null::\"public\"."
                        "\"households\", $1::jsonb) on conflict (\"invite_code\") do update set "
                        "\"invite_code\" = excluded.\"invite_code\", \"name\" = excluded.\"name\""),
            std::string::npos)
      << st.sql;
  // No representation was asked for, yet a merge returns a row, as it has to report how many rows
  // were inserted and not updated.
  EXPECT_TRUE(st.returns_rows);
  EXPECT_EQ(st.params, (std::vector<std::optional<std::string>>{std::string("{...}")}));
}

TEST(RestSql, PlainInsertReturnsNothingUnlessAsked) {
  RestQuery q = parseOk("", RestMethod::kPost);
  auto body = std::get<InsertBody>(parseInsertBody(
      households(), nlohmann::json::array({{{"name", "A"}}, {{"invite_code", "B"}}}),
      std::nullopt));
  EXPECT_TRUE(body.is_array);
  // Columns are collected over all the rows in the order first seen, which is why "name" comes
  // before "invite_code" here.
  EXPECT_EQ(body.columns, (std::vector<std::string>{"name", "invite_code"}));
  SqlStatement minimal = buildInsert(households(), q, body, Prefer{}, "[]");
  EXPECT_FALSE(minimal.returns_rows);
  EXPECT_EQ(minimal.sql.find("returning"), std::string::npos);
  SqlStatement representation =
      buildInsert(households(), q, body, parsePrefer("return=representation"), "[]");
  EXPECT_TRUE(representation.returns_rows);
  // An array body needs the recordset function; a single object uses jsonb_populate_record.
  EXPECT_NE(representation.sql.find("jsonb_populate_recordset(null::\"public\".\"households\", $1::jsonb)"), std::string::npos);
}

TEST(RestBody, RefusesUnknownColumnsAndNonObjects) {
  // The name contains a quote, so it must be stopped by the look-up among the table's columns and
  // never reach the SQL.
  auto unknown =
      parseInsertBody(households(), nlohmann::json{{"name", "A"}, {"evil\"", 1}}, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<RestError>(unknown));
  EXPECT_EQ(std::get<RestError>(unknown).code, "PGRST204");
  for (const auto& bad : {nlohmann::json(1), nlohmann::json("x"), nlohmann::json::array({1})}) {
    auto p = parseInsertBody(households(), bad, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<RestError>(p)) << bad.dump();
    EXPECT_EQ(std::get<RestError>(p).code, "PGRST102");
  }
  // The columns parameter is checked too, although the body itself has no "oops".
  auto columns = parseInsertBody(households(), nlohmann::json{{"name", "A"}}, "\"name\",\"oops\"");
  ASSERT_TRUE(std::holds_alternative<RestError>(columns));
}

TEST(RestHeaders, PreferAndAccept) {
  Prefer p = parsePrefer("return=representation,resolution=ignore-duplicates");
  EXPECT_TRUE(p.return_representation);
  EXPECT_EQ(p.resolution, Resolution::kIgnoreDuplicates);
  EXPECT_EQ(parsePrefer("").resolution, Resolution::kNone);
  EXPECT_TRUE(wantsSingleObject("application/vnd.pgrst.object+json;nulls=stripped"));
  EXPECT_FALSE(wantsSingleObject("application/json"));
}

// 42501 depends on the caller: 403 when signed in, 401 when not. A state of PT and three digits
// carries its own status, so PT429 gives 429, while PTxyz has no number and falls back to 400.
TEST(RestErrors, SqlStatesMapToTheHostedStatuses) {
  const std::tuple<const char*, bool, int> cases[] = {
      {"23505", true, 409}, {"23503", true, 409}, {"42501", true, 403}, {"42501", false, 401},
      {"PT429", true, 429}, {"P0001", true, 400}, {"22P02", true, 400}, {"42P01", true, 404},
      {"08006", true, 503}, {"57P01", true, 503}, {"PTxyz", true, 400}};
  for (const auto& [state, signed_in, status] : cases) {
    EXPECT_EQ(statusForSqlState(state, signed_in), status) << state;
  }
}

TEST(Identifiers, QuotingAndPlainNames) {
  // An inner quote is doubled, so the name can't end its own quoting.
  EXPECT_EQ(quoteIdent("a\"b"), "\"a\"\"b\"");
  EXPECT_TRUE(isPlainIdentifier("household_state"));
  for (const char* bad : {"", "1abc", "a-b", "a b", "a;b", "pg_catalog.pg_user"}) {
    EXPECT_FALSE(isPlainIdentifier(bad)) << bad;
  }
}

}  // namespace
}  // namespace kinnest

namespace kinnest {
namespace {

TEST(RestSql, FunctionArgumentsAreTakenFromTheBodyTextByName) {
  const std::string body = R"({"hid":"h1","next_state":{"members":[]},"expected":null})";
  // $1 is the whole body and the argument names follow, so the first argument's name is $2. A
  // jsonb argument is taken with -> and needs no cast; other types but json are read as text with
  // ->> and then cast.
  SqlStatement st = buildRpcCall("store_household_state", {"hid", "next_state", "expected"},
                                 {"uuid", "jsonb", "timestamp with time zone"}, body);
  EXPECT_EQ(st.sql,
            "\"public\".\"store_household_state\"(\"hid\" => (kinnest_args.a ->> $2)::uuid, "
            "\"next_state\" => kinnest_args.a -> $3, "
            "\"expected\" => (kinnest_args.a ->> $4)::timestamp with time zone)");
  // The document is bound as it came: never parsed and written again here.
  EXPECT_EQ(st.params, (std::vector<std::optional<std::string>>{body, std::string("hid"),
                                                                std::string("next_state"),
                                                                std::string("expected")}));
  // A json argument is also taken with ->, but that yields jsonb and so needs the cast.
  SqlStatement json = buildRpcCall("f", {"x"}, {"json"}, "{}");
  EXPECT_EQ(json.sql, "\"public\".\"f\"(\"x\" => (kinnest_args.a -> $2)::json)");
  // Without arguments the call doesn't mention kinnest_args at all.
  SqlStatement none = buildRpcCall("f", {}, {}, "{}");
  EXPECT_EQ(none.sql, "\"public\".\"f\"()");
}

}  // namespace
}  // namespace kinnest

namespace kinnest {
namespace {

// Has a column for each way directValues can go: types it binds, an integer and an array type it
// leaves alone, and a type whose third field names the schema it comes from.
TableInfo typedTable() {
  TableInfo t;
  t.schema = "public";
  t.name = "typed";
  t.columns = {{"id", "uuid"},        {"doc", "jsonb"},     {"raw", "json"},
               {"name", "text"},      {"code", "varchar"},  {"day", "date"},
               {"at", "timestamptz"}, {"amount", "numeric"}, {"ok", "bool"},
               {"n", "int4"},         {"tags", "_text"},    {"mood", "mood", "public"}};
  t.primary_key = {"id"};
  return t;
}

// The body's row as bound values, through the same outline the server reads bodies with.
std::optional<std::vector<BoundValue>> valuesOf(const std::string& text) {
  // The outline gives parseInsertBody the column names and members holds the values' texts, so
  // both must come from the same call on the same text.
  std::vector<JsonMember> members;
  nlohmann::json outline = outlineUntrustedJson(text, members);
  EXPECT_FALSE(outline.is_discarded()) << text;
  auto body = parseInsertBody(typedTable(), outline, std::nullopt);
  EXPECT_TRUE(std::holds_alternative<InsertBody>(body)) << text;
  return directValues(typedTable(), std::get<InsertBody>(body), members);
}

TEST(RestDirectValues, EachColumnTakesItsMemberAsItStands) {
  using V = std::vector<BoundValue>;
  const std::string none;
  struct Case {
    std::string body;
    V values;  // in column-name order, as the outline names them
  };
  // Each entry is the bound text and the cast put behind its parameter. A json column goes through
  // jsonb first, as it would when the whole body is bound as $1::jsonb and read into a record, so
  // both ways store the same text.
  const Case cases[] = {
      // The document's own text, untouched, for the database to read once.
      {R"({"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","doc": {"b":[1, 2.50],"a":"\u00e9"} })",
       V{{R"({"b":[1, 2.50],"a":"\u00e9"})", "text::jsonb"}, {"7c9e6679-7425-40de-944b-e07fc1f90ae7", "uuid"}}},
      {R"({"raw":[1,{"x":null}],"doc":"text","ok":true})",
       V{{R"("text")", "text::jsonb"}, {"true", "boolean"}, {"[1,{\"x\":null}]", "text::jsonb::json"}}},
      // Escapes are undone as the database undoes them: \u, surrogate pairs, \\, \", \/.
      {R"({"name":"a\u00e9\ud834\udd1e \\ \" \/ \b\f\n\r\t\u2603"})",
       V{{"a\xC3\xA9\xF0\x9D\x84\x9E \\ \" / \b\f\n\r\t\xE2\x98\x83", "text"}}},
      {R"({"name":"Zo\u00EB","code":"plain ☃"})", V{{"plain ☃", "varchar"}, {"Zo\xC3\xAB", "text"}}},
      // JSON null is SQL null for every type, jsonb's too.
      {R"({"doc":null,"name":null,"at":null})", V{{std::nullopt, "timestamptz"}, {std::nullopt, "text::jsonb"}, {std::nullopt, "text"}}},
      {R"({"name":false,"ok":"yes","day":"2026-02-29"})",
       V{{"2026-02-29", "date"}, {"false", "text"}, {"yes", "boolean"}}},
      {R"({"amount":-1.50e3,"at":"2026-12-21T07:00:00+01:00"})",
       V{{"-1.50e3", "numeric"}, {"2026-12-21T07:00:00+01:00", "timestamptz"}}},
      // A name given twice keeps its last value.
      {R"({"name":"first","name":"last"})", V{{"last", "text"}}},
      // A value the column's type refuses is still bound: the database refuses it in its words.
      {R"({"id":"not-a-uuid"})", V{{"not-a-uuid", "uuid"}}},
  };
  // The casts are compared along with the texts, so a right value with a wrong type fails as well.
  for (const Case& c : cases) {
    auto values = valuesOf(c.body);
    ASSERT_TRUE(values) << c.body;
    EXPECT_EQ(*values, c.values) << c.body;
  }
}

TEST(RestDirectValues, LeavesToTheRecordReaderWhatItWouldReadDifferently) {
  // No value at all means the caller must bind the whole body instead. One unsuitable member
  // decides for the entire row, as a row is never split between the two ways.
  for (const std::string body : {
           R"({"n":1})",                     // a number for a type other than numeric
           R"({"name":12})",                 // jsonb would write the number again
           R"({"name":{"a":1}})",            // a nested object's text
           R"({"name":["a"]})",              //
           R"({"tags":["a","b"]})",          // an array column
           R"({"tags":"{a,b}"})",            //
           R"({"mood":"happy"})",            // a type of another schema
           R"({"name":"a\u0000b"})",         // the NUL character
           R"({"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","n":2})",  // one member is enough
       }) {
    EXPECT_EQ(valuesOf(body), std::nullopt) << body;
  }
  // A bulk insert, and a body without columns.
  std::vector<JsonMember> members;
  auto many = parseInsertBody(typedTable(), outlineUntrustedJson(R"([{"name":"a"}])", members), std::nullopt);
  EXPECT_EQ(directValues(typedTable(), std::get<InsertBody>(many), members), std::nullopt);
  auto empty = parseInsertBody(typedTable(), outlineUntrustedJson("{}", members), std::nullopt);
  EXPECT_EQ(directValues(typedTable(), std::get<InsertBody>(empty), members), std::nullopt);
}

TEST(RestSql, ADirectRowBindsEachColumnAsItsOwnParameter) {
  TableInfo state;
  state.schema = "public";
  state.name = "household_state";
  state.columns = {{"household_id", "uuid"}, {"state", "jsonb"}, {"updated_by", "uuid"}};
  state.primary_key = {"household_id"};
  const std::string text = R"({"household_id":"h","state":{"members":[]},"updated_by":null})";
  std::vector<JsonMember> members;
  // outlineUntrustedJson fills members as a side effect, so this line has to run before
  // directValues reads them.
  auto body = std::get<InsertBody>(parseInsertBody(state, outlineUntrustedJson(text, members), std::nullopt));
  auto values = directValues(state, body, members);
  ASSERT_TRUE(values);
  RestQuery q;
  q.on_conflict = {"household_id"};
  SqlStatement st = buildInsert(state, q, body, parsePrefer("resolution=merge-duplicates"), *values);
  // In Postgres xmax is 0 for a freshly inserted row and not for one updated by the conflict
  // clause, so the last count gives inserts only. Rows weren't asked for, so the first column is a
  // fixed '[]'.
  EXPECT_EQ(st.sql,
            "with kinnest_rows as (insert into \"public\".\"household_state\" (\"household_id\", "
            "\"state\", \"updated_by\") values ($1::uuid, $2::text::jsonb, $3::uuid) on conflict "
            "(\"household_id\") do update set \"household_id\" = excluded.\"household_id\", "
            "\"state\" = excluded.\"state\", \"updated_by\" = excluded.\"updated_by\" returning "
            "(xmax = 0) as kinnest_inserted) select '[]', (select count(*) from kinnest_rows), "
            "(select count(*) from kinnest_rows where kinnest_inserted)");
  // One parameter for each column, in the order of the column list: $1 is "h", $2 the state's own
  // text, and the JSON null becomes an SQL null at $3.
  EXPECT_EQ(st.params, (std::vector<std::optional<std::string>>{std::string("h"), std::string("{\"members\":[]}"), std::nullopt}));
  EXPECT_TRUE(st.returns_rows);
  // With neither a merge nor a representation there is nothing to report, so the insert stands
  // alone without the counting select around it.
  SqlStatement plain = buildInsert(state, RestQuery{}, body, Prefer{}, *values);
  EXPECT_EQ(plain.sql,
            "insert into \"public\".\"household_state\" (\"household_id\", \"state\", \"updated_by\") "
            "values ($1::uuid, $2::text::jsonb, $3::uuid)");
  EXPECT_FALSE(plain.returns_rows);
}

}  // namespace
}  // namespace kinnest

#include "change_message.h"

#include <gtest/gtest.h>

namespace kinnest {
namespace {

using nlohmann::json;

// Rows as PostgreSQL writes jsonb (a space after each ',' and ':'), and other spacing.
const char* const kRows[] = {
    R"({"household_id": "h1", "state": {"members": [{"id": "m1", "name": "Ada Lovelace"}], "n": 2}})",
    R"({"a": "x, y: {z}", "b": "quote \" and slash \\", "c": "\\", "d": [1, 2.5, -3e2, true, false, null]})",
    R"({"emoji": "\ud83d\ude00", "tab": "\t", "name \" with quote": {"x": []}, "e": {}})",
    "{\n  \"a\" : 1 ,\r\n\t\"b\":[ ] }",
    R"({"deep": [[[{"a": [[{"b": "]}"}]]}]]], "last": "v"})",
    "{}",
    R"([1, {"a": 2}])",
    R"("just text")",
};

TEST(CompactRow, KeepsTheValueAndDropsOnlyTheSpacesBetweenTokens) {
  for (const char* text : kRows) {
    const CompactRow row = compactRow(text);
    EXPECT_EQ(json::parse(row.text), json::parse(text)) << text;
  }
  // Escapes stay as they were written.
  const std::pair<const char*, const char*> written[] = {
      {kRows[0], R"({"household_id":"h1","state":{"members":[{"id":"m1","name":"Ada Lovelace"}],"n":2}})"},
      {kRows[1], R"({"a":"x, y: {z}","b":"quote \" and slash \\","c":"\\","d":[1,2.5,-3e2,true,false,null]})"},
      {kRows[2], R"({"emoji":"\ud83d\ude00","tab":"\t","name \" with quote":{"x":[]},"e":{}})"},
      {kRows[3], R"({"a":1,"b":[]})"},
      {kRows[6], R"([1,{"a":2}])"},
  };
  for (const auto& [text, compact] : written) EXPECT_EQ(compactRow(text).text, compact) << text;
}

TEST(CompactRow, FindsEachTopLevelMemberWithItsValue) {
  for (const char* text : kRows) {
    const json whole = json::parse(text);
    const CompactRow row = compactRow(text);
    if (!whole.is_object()) {
      EXPECT_TRUE(row.members.empty()) << text;
      continue;
    }
    std::vector<std::string> names;
    for (const auto& m : row.members) {
      names.push_back(m.name);
      EXPECT_EQ(json::parse(row.text.substr(m.offset, m.length)), whole.at(m.name)) << text << " " << m.name;
    }
    std::vector<std::string> keys;
    for (const auto& item : whole.items()) keys.push_back(item.key());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, keys) << text;
  }
}

TEST(CompactRow, ReadsOnlyTheColumnsAskedFor) {
  const CompactRow row = compactRow(kRows[0]);
  EXPECT_EQ(rowColumns(row, {"household_id"}), json({{"household_id", "h1"}}));
  EXPECT_EQ(rowColumns(row, {"household_id", "state", "missing"}), json::parse(kRows[0]));
  EXPECT_EQ(rowColumns(row, {}), json::object());
  EXPECT_EQ(rowColumns(compactRow(kRows[2]), {"name \" with quote"}), json({{"name \" with quote", {{"x", json::array()}}}}));
}

TEST(ChangeData, IsTheHeadWithTheRecordAsItStands) {
  const json head = {{"schema", "public"}, {"table", "household_state"}, {"type", "UPDATE"},
                     {"errors", nullptr},  {"old_record", {{"household_id", "h1"}}}};
  const std::string record = compactRow(kRows[0]).text;
  json expected = head;
  expected["record"] = json::parse(record);
  const std::string data = changeData(head, record);
  EXPECT_EQ(json::parse(data), expected);
  EXPECT_NE(data.find(record), std::string::npos);
  // A deletion has no record.
  EXPECT_EQ(changeData(head, ""), head.dump());
  EXPECT_EQ(json::parse(changeData(json::object(), "{}")), json({{"record", json::object()}}));
}

}  // namespace
}  // namespace kinnest

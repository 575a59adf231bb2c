/*
 * Covers the realtime socket's frames and subscriptions, and the JSON readers that stand in front
 * of them and of request bodies. Frames are read and written in two protocol versions, an array
 * and an object form; a change binding is parsed once from a join's settings and then matched
 * against rows. The JSON part checks the depth limit, the two-level outline, the raw member texts
 * and string decoding. It ends with a comparison against nlohmann::json on thousands of random and
 * damaged texts, where the library's answer is the reference.
 */
#include "phoenix.h"

#include <gtest/gtest.h>

#include <random>

#include "json_fields.h"

namespace kinnest {
namespace {

// The array's order is join_ref, ref, topic, event, payload. Without a version argument both
// functions use this form, and a null join_ref is written as null and keeps its place.
TEST(PhoenixFrame, ParsesAndWritesTheArrayForm) {
  auto f = parsePhoenixFrame(R"(["6","7","realtime:household_state:h1","phx_join",{"a":1}])");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->join_ref, "6");
  EXPECT_EQ(f->ref, "7");
  EXPECT_EQ(f->topic, "realtime:household_state:h1");
  EXPECT_EQ(f->event, "phx_join");
  EXPECT_EQ(f->payload["a"], 1);
  EXPECT_EQ(serializePhoenixFrame({nullptr, "1", "phoenix", "phx_reply", {{"status", "ok"}}}),
            R"([null,"1","phoenix","phx_reply",{"status":"ok"}])");
}

TEST(PhoenixFrame, RefusesOtherShapes) {
  // Besides broken JSON these are a wrong element count, a numeric topic, a null event, a numeric
  // join_ref and the object form of the other version. A reference may be null or a string, but
  // not a number.
  for (const char* bad :
       {"", "{}", "[1,2,3,4]", R"([null,null,1,"x",{}])", R"([null,null,"t",null,{}])",
        R"([1,null,"t","e",{}])", "[[[", R"({"topic":"t","event":"e","payload":{},"ref":"1"})"}) {
    EXPECT_FALSE(parsePhoenixFrame(bad)) << bad;
  }
}

TEST(PhoenixFrame, SpeaksTheObjectFormOfVersion1) {
  auto f = parsePhoenixFrame(
      R"({"topic":"realtime:x","event":"phx_join","payload":{"a":1},"ref":"3","join_ref":"3"})",
      PhoenixVersion::kV1);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->topic, "realtime:x");
  EXPECT_EQ(f->event, "phx_join");
  EXPECT_EQ(f->ref, "3");
  EXPECT_EQ(f->join_ref, "3");
  EXPECT_EQ(f->payload["a"], 1);
  // join_ref and ref may be missing; a missing payload is an empty one.
  auto bare = parsePhoenixFrame(R"({"topic":"phoenix","event":"heartbeat"})", PhoenixVersion::kV1);
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->ref.is_null());
  EXPECT_EQ(bare->payload, nlohmann::json::object());
  for (const char* bad : {R"(["1","1","t","e",{}])", R"({"topic":1,"event":"e"})",
                          R"({"topic":"t"})", R"({"topic":"t","event":"e","ref":5})", "[]"}) {
    EXPECT_FALSE(parsePhoenixFrame(bad, PhoenixVersion::kV1)) << bad;
  }
  // The reply is written without its join_ref "3": this form sends only topic, event, payload and
  // ref. Comparing parsed values keeps the order of the keys out of the test.
  EXPECT_EQ(nlohmann::json::parse(serializePhoenixFrame(
                {"3", "4", "realtime:x", "phx_reply", {{"status", "ok"}}}, PhoenixVersion::kV1)),
            (nlohmann::json{{"topic", "realtime:x"},
                            {"event", "phx_reply"},
                            {"payload", {{"status", "ok"}}},
                            {"ref", "4"}}));
}

TEST(PhoenixFrame, PushesInEitherVersion) {
  // Topic and payload are handed over as finished JSON text, hence the quotes inside the topic.
  // They go into the frame as they are, while the event name is plain text that gets its quotes
  // there.
  const std::string v1 = serializePush(R"("realtime:x")", "postgres_changes", R"({"ids":[1]})",
                                       PhoenixVersion::kV1);
  EXPECT_EQ(nlohmann::json::parse(v1), (nlohmann::json{{"topic", "realtime:x"},
                                                       {"event", "postgres_changes"},
                                                       {"payload", {{"ids", {1}}}},
                                                       {"ref", nullptr}}));
  EXPECT_EQ(serializePush(R"("realtime:x")", "postgres_changes", R"({"ids":[1]})",
                          PhoenixVersion::kV2),
            R"([null,null,"realtime:x","postgres_changes",{"ids":[1]}])");
}

// A missing parameter means version 1, but an empty one is refused like any unknown version. The
// match is exact, so a trailing space is enough to fail.
TEST(PhoenixFrame, VersionsFromTheVsnParameter) {
  EXPECT_EQ(phoenixVersion(std::nullopt), PhoenixVersion::kV1);
  EXPECT_EQ(phoenixVersion("1.0.0"), PhoenixVersion::kV1);
  EXPECT_EQ(phoenixVersion("2.0.0"), PhoenixVersion::kV2);
  for (const char* other : {"3.0.0", "2", "", "2.0.0 "}) EXPECT_FALSE(phoenixVersion(other)) << other;
}

TEST(ChangeBinding, ParsesThePagesBinding) {
  // The filter text splits into a column, the operator eq and a value: "household_id=eq.8f0c"
  // gives "household_id" and "8f0c".
  auto p = parseChangeBinding({{"event", "*"},
                               {"schema", "public"},
                               {"table", "household_state"},
                               {"filter", "household_id=eq.8f0c"}});
  ASSERT_TRUE(p.binding) << p.error;
  EXPECT_EQ(p.binding->filter->column, "household_id");
  EXPECT_EQ(p.binding->filter->value, "8f0c");
  for (const nlohmann::json& bad :
       {nlohmann::json{{"event", "TRUNCATE"}, {"table", "t"}}, nlohmann::json{{"event", "*"}},
        nlohmann::json{{"table", "t"}, {"filter", "a=in.(1,2)"}},
        nlohmann::json{{"table", "t"}, {"filter", "a;b=eq.1"}}, nlohmann::json(3),
        // Members of another type are refused, never thrown about.
        nlohmann::json{{"event", 5}, {"table", "t"}}, nlohmann::json{{"table", {{"a", 1}}}},
        nlohmann::json{{"table", "t"}, {"schema", true}},
        nlohmann::json{{"table", "t"}, {"filter", nlohmann::json::array({"a=eq.1"})}}}) {
    // Assigned inside the macro below, so the result can still be looked at afterwards; it hides
    // the p of the good binding above.
    BindingParse p = BindingParse{};
    EXPECT_NO_THROW(p = parseChangeBinding(bad)) << bad.dump();
    EXPECT_FALSE(p.binding) << bad.dump();
    EXPECT_FALSE(p.error.empty()) << bad.dump();
  }
  // Null stands for a missing member.
  auto nulls = parseChangeBinding({{"event", nullptr}, {"table", "t"}, {"filter", nullptr}});
  ASSERT_TRUE(nulls.binding) << nulls.error;
  EXPECT_EQ(nulls.binding->event, "*");
  EXPECT_FALSE(nulls.binding->filter);
}

TEST(ChangeBinding, MatchesEventTableAndFilter) {
  ChangeBinding b = *parseChangeBinding({{"event", "*"},
                                         {"schema", "public"},
                                         {"table", "household_state"},
                                         {"filter", "household_id=eq.h1"}})
                         .binding;
  const nlohmann::json row = {{"household_id", "h1"}, {"state", {{"x", 1}}}};
  EXPECT_TRUE(bindingMatches(b, "public", "household_state", "INSERT", row));
  EXPECT_TRUE(bindingMatches(b, "public", "household_state", "UPDATE", row));
  EXPECT_FALSE(bindingMatches(b, "public", "household_state", "UPDATE", {{"household_id", "h2"}}));
  EXPECT_FALSE(bindingMatches(b, "public", "households", "UPDATE", row));
  EXPECT_FALSE(bindingMatches(b, "other", "household_state", "UPDATE", row));
  // From here the binding wants INSERT only. The filter checks that follow therefore pass INSERT,
  // so that the filter alone decides them.
  b.event = "INSERT";
  EXPECT_FALSE(bindingMatches(b, "public", "household_state", "UPDATE", row));
  // Filter values are text, so "5" has to match the JSON number 5. A null matches no value.
  b.filter = EqFilter{"n", "5"};
  EXPECT_TRUE(bindingMatches(b, "public", "household_state", "INSERT", {{"n", 5}}));
  EXPECT_FALSE(bindingMatches(b, "public", "household_state", "INSERT", {{"n", nullptr}}));
}

}  // namespace
}  // namespace kinnest

namespace kinnest {
namespace {

TEST(UntrustedJson, NestingIsBoundedBeforeParsing) {
  // Wraps inner in depth arrays: nested(2, "1") is [[1]]. The limit itself is still allowed, one
  // level more is not.
  const auto nested = [](int depth, const std::string& inner) {
    return std::string(depth, '[') + inner + std::string(depth, ']');
  };
  EXPECT_TRUE(jsonDepthWithin(nested(kMaxJsonDepth, ""), kMaxJsonDepth));
  EXPECT_FALSE(jsonDepthWithin(nested(kMaxJsonDepth + 1, ""), kMaxJsonDepth));
  // Brackets inside strings, escaped quotes included, do not count.
  EXPECT_TRUE(jsonDepthWithin(R"({"a":"[[[[\"[[[[","b":[1]})", 2));
  // Objects count like arrays: these are three levels against a limit of two.
  EXPECT_FALSE(jsonDepthWithin(R"({"a":{"b":{}}})", 2));

  EXPECT_TRUE(parseUntrustedJson(nested(10, "1")).is_array());
  EXPECT_TRUE(parseUntrustedJson("{nope").is_discarded());
  // Deep enough to exhaust a thread's stack when copied: refused, not built.
  const std::string deep = nested(500000, "");
  EXPECT_TRUE(parseUntrustedJson(deep).is_discarded());
  // The frame's parser has to keep the same limit, also when the nesting sits inside the payload.
  EXPECT_FALSE(parsePhoenixFrame(R"(["1","1","t","phx_join",{"x":)" + deep + "}]"));
}

}  // namespace
}  // namespace kinnest

namespace kinnest {
namespace {

// An object keeps its names, an array keeps its length and the names of the objects directly in
// it, and anything else becomes null. An array within an array is null even when it holds objects,
// as the third case shows.
TEST(JsonOutline, KeepsTheTopTwoLevelsWithNullsForValues) {
  struct Case {
    const char* text;
    const char* outline;
  };
  const Case cases[] = {
      {R"({"household_id":"h1","state":{"members":[{"id":"m1"}],"x":1},"updated_by":null})",
       R"({"household_id":null,"state":null,"updated_by":null})"},
      {R"([{"name":"A","n":[1,2]},{"invite_code":"B"}])", R"([{"n":null,"name":null},{"invite_code":null}])"},
      {R"([{"a":1},3,"s",[{"b":2}]])", R"([{"a":null},null,null,null])"},
      {R"({})", R"({})"},
      {R"([])", R"([])"},
      {R"("text")", R"(null)"},
      {R"({"a":{"b":{"c":[{"d":1}]}}})", R"({"a":null})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outlineUntrustedJson(c.text), nlohmann::json::parse(c.outline)) << c.text;
  }
}

TEST(JsonOutline, RefusesWhatIsNotJsonOrNestsTooDeep) {
  for (const std::string text : {"{nope", R"({"a":1,})", R"({"a":1} trailing)", "", R"({"a":"\x"})"}) {
    EXPECT_TRUE(outlineUntrustedJson(text).is_discarded()) << text;
  }
  // Everything after a NUL byte would be lost on the way to the database.
  EXPECT_TRUE(outlineUntrustedJson(std::string("{\"a\":1}\0{\"b\":2}", 15)).is_discarded());
  // The length is passed because a plain C string would end at the NUL and leave {"a":1}, which is
  // valid. Here seven characters and the NUL make eight.
  EXPECT_TRUE(outlineUntrustedJson(std::string("{\"a\":1}\0", 8)).is_discarded());
  // The deep part is a value the outline would show only as null, so skipped values must be
  // measured too.
  std::string deep = "{\"a\":" + std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']') + "}";
  EXPECT_TRUE(outlineUntrustedJson(deep).is_discarded());
}

TEST(JsonOutline, GivesTheTopObjectsMembersAsTheyStand) {
  std::vector<JsonMember> members;
  const std::string text = R"( { "a" : [1, {"b":2}] ,"s\u0074":"x\"y", "a":null,"n":-1.5e3} )";
  ASSERT_FALSE(outlineUntrustedJson(text, members).is_discarded());
  ASSERT_EQ(members.size(), 4u);
  const std::pair<const char*, const char*> expected[] = {
      {"a", R"([1, {"b":2}])"}, {"st", R"("x\"y")"}, {"a", "null"}, {"n", "-1.5e3"}};
  for (size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(members[i].name, expected[i].first);
    EXPECT_EQ(members[i].value, expected[i].second);
  }
  // Only a top-level object has members; a text that is not JSON has none.
  for (const std::string other : {R"([{"a":1}])", R"("a")", R"({"a":1)", R"({"a":1}x)"}) {
    // The vector still holds the four members from above, so the call itself must clear it, for
    // refused texts as well.
    outlineUntrustedJson(other, members);
    EXPECT_TRUE(members.empty()) << other;
  }
}

TEST(JsonStrings, DecodedAsTheDatabaseDecodesThem) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("")", ""},
      {R"("plain Zoë ☃")", "plain Zo\xC3\xAB \xE2\x98\x83"},
      {R"("\\\"\/\b\f\n\r\t")", "\\\"/\b\f\n\r\t"},
      {R"("\u00e9\u00C9\u2603")", "\xC3\xA9\xC3\x89\xE2\x98\x83"},
      {R"("\ud834\udd1e and \uD83D\uDE00")", "\xF0\x9D\x84\x9E and \xF0\x9F\x98\x80"},
  };
  for (const auto& [raw, text] : cases) EXPECT_EQ(decodeJsonString(raw), std::string(text)) << raw;
  EXPECT_EQ(decodeJsonString(R"("a\u0000b")"), std::string("a\0b", 3));
  // Half a surrogate pair, an unknown escape, a missing end quote, text after the end quote, a
  // non-string, broken UTF-8 and a bare control character each give no value.
  for (const std::string bad : {R"("\ud834")", R"("\udd1e")", R"("\x")", R"("a)", R"("a" )", "1",
                                "\"\xC3\"", "\"tab\there\""}) {
    EXPECT_EQ(decodeJsonString(bad), std::nullopt) << bad;
  }
}

// The outline as it follows from the whole parsed document.
nlohmann::json outlineOf(const nlohmann::json& doc) {
  auto names = [](const nlohmann::json& object) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& item : object.items()) out[item.key()] = nullptr;
    return out;
  };
  // Must stay a plain restatement of the rules, independent of the outline reader, since the
  // random test takes its answer as the right one.
  if (doc.is_object()) return names(doc);
  if (!doc.is_array()) return nullptr;
  nlohmann::json out = nlohmann::json::array();
  for (const auto& element : doc) out.push_back(element.is_object() ? names(element) : nlohmann::json());
  return out;
}

// A random document of the shapes bodies take: objects, arrays, numbers, strings with escapes and
// characters of every UTF-8 length.
nlohmann::json randomDocument(std::mt19937& rng, int depth) {
  static const char* const kStrings[] = {"", "a", "household_id", "Zoë", "☃ snow", "𝄞 clef", "tab\there", "quote\"d", "back\\slash", "line\nbreak", "\u00e9"};
  // From depth 4 on only the five scalar kinds are drawn, which ends the recursion with at most
  // four containers inside each other.
  const int kind = static_cast<int>(rng() % (depth > 3 ? 5 : 7));
  switch (kind) {
    case 0: return nullptr;
    case 1: return rng() % 2 == 0;
    case 2: return static_cast<int>(rng() % 2000) - 1000;
    // Eighths are exact in binary, so writing and reading the number again gives an equal value.
    case 3: return static_cast<double>(rng() % 1000) / 8.0;
    case 4: return kStrings[rng() % std::size(kStrings)];
    case 5: {
      nlohmann::json object = nlohmann::json::object();
      for (unsigned n = rng() % 4; n > 0; --n) object[kStrings[rng() % std::size(kStrings)]] = randomDocument(rng, depth + 1);
      return object;
    }
    default: {
      nlohmann::json array = nlohmann::json::array();
      for (unsigned n = rng() % 4; n > 0; --n) array.push_back(randomDocument(rng, depth + 1));
      return array;
    }
  }
}

TEST(JsonOutline, AgreesWithTheJsonLibraryOnRandomTextsAndChangedOnes) {
  // Bytes that matter to JSON's grammar and to UTF-8, put into, over or out of valid texts.
  const std::string bytes = std::string("{}[],:\"\\/0123456789.-+eEtrufalsn \t\nxu") + "\x80\xbf\xc3\xa9\xe2\xed\xa0\xf0\xf4\x90\xff\x01\x1f";
  // The fixed seed lets a given build repeat the same texts, so a failing round can be run again.
  std::mt19937 rng(20261221);
  int valid = 0, refused = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = randomDocument(rng, 0).dump(rng() % 3 == 0 ? 1 : -1, ' ', rng() % 2 == 0);
    // None, one or two bytes are changed, so about a third of the texts stay valid for certain. An
    // erase can empty the text, and the modulo below would then divide by zero.
    for (unsigned changes = rng() % 3; changes > 0 && !text.empty(); --changes) {
      const size_t at = rng() % text.size();
      const char b = bytes[rng() % bytes.size()];
      switch (rng() % 3) {
        case 0: text.insert(text.begin() + static_cast<long>(at), b); break;
        case 1: text[at] = b; break;
        default: text.erase(at, 1);
      }
    }
    // Stays discarded when parse throws, which is how a refusal by the library is recorded.
    nlohmann::json parsed(nlohmann::json::value_t::discarded);
    try {
      parsed = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
      // A number beyond a double's range is the library's own limit, not JSON's; the database
      // takes it.
      if (std::string(e.what()).find("number overflow") != std::string::npos) continue;
    }
    std::vector<JsonMember> members;
    const nlohmann::json outline = outlineUntrustedJson(text, members);
    const nlohmann::json alone = outlineUntrustedJson(text);
    // The reader with members and the one without must agree. Discarded is compared first, as two
    // discarded values need not compare equal.
    ASSERT_EQ(outline.is_discarded(), alone.is_discarded()) << text;
    if (!alone.is_discarded()) ASSERT_EQ(outline, alone) << text;
    ASSERT_EQ(outline.is_discarded(), parsed.is_discarded()) << text;
    if (!parsed.is_discarded()) {
      ASSERT_EQ(outline, outlineOf(parsed)) << text;
      // An object's members, each value's text read alone, make the object again.
      if (parsed.is_object()) {
        nlohmann::json again = nlohmann::json::object();
        // A changed text can repeat a name. Assigning in order keeps the last value, as the
        // library's parser does: {"a":1,"a":2} ends with 2 in both.
        for (const JsonMember& m : members) again[m.name] = nlohmann::json::parse(m.value);
        ASSERT_EQ(again, parsed) << text;
      } else {
        ASSERT_TRUE(members.empty()) << text;
      }
      ++valid;
    } else {
      ++refused;
    }
  }
  // Both kinds came up often enough to mean something.
  EXPECT_GT(valid, 5000);
  EXPECT_GT(refused, 5000);
}

}  // namespace
}  // namespace kinnest

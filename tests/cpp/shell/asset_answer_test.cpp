#include "asset_answer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "asset_pack.h"
#include "fixture_assets.h"

namespace kinnest {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string fixture_file(const std::string& relative) {
  std::ifstream in(std::string(KINNEST_FIXTURE_SITE) + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct RequestCase {
  std::string path;
  std::string expected_file;  // relative to the fixture site
  std::string expected_type;
  bool fell_back;
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << '"' << c.path << '"'; }

class AnswerRequest : public testing::TestWithParam<RequestCase> {};

TEST_P(AnswerRequest, ServesTheFileWithItsType) {
  const RequestCase& c = GetParam();
  const AssetAnswer answer = answer_asset_request(c.path, test::fixture_assets());
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.content_type, c.expected_type);
  EXPECT_EQ(text_of(answer.body), fixture_file(c.expected_file));
  EXPECT_EQ(answer.fell_back_to_index, c.fell_back);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AnswerRequest,
    testing::Values(
        // The root path answers with the page.
        RequestCase{"/", "index.html", "text/html", false},
        RequestCase{"", "index.html", "text/html", false},
        RequestCase{"/assets/index-DV7C48qd.js", "assets/index-DV7C48qd.js", "text/javascript",
                    false},
        RequestCase{"/assets/index-CVwUz5-d.css", "assets/index-CVwUz5-d.css", "text/css", false},
        RequestCase{"/manifest.json", "manifest.json", "application/json", false},
        // The dot written as %2E.
        RequestCase{"/icon%2Esvg", "icon.svg", "image/svg+xml", false},
        RequestCase{"/%69con.svg", "icon.svg", "image/svg+xml", false},
        // One trailing slash is dropped.
        RequestCase{"/manifest.json/", "manifest.json", "application/json", false},
        // "<path>.html", then "<path>/index.html".
        RequestCase{"/about", "about.html", "text/html", false},
        RequestCase{"/docs", "docs/index.html", "text/html", false},
        RequestCase{"/docs/", "docs/index.html", "text/html", false},
        // Anything that names no file answers with the page.
        RequestCase{"/unknown/path", "index.html", "text/html", true},
        RequestCase{"/manifest.json//", "index.html", "text/html", true},
        // A missing picture gets the page, typed as the page, not as the picture it named.
        RequestCase{"/missing.svg", "index.html", "text/html", true},
        RequestCase{"/%FF%FE", "index.html", "text/html", true},
        // The signature decides over the extension; svg is the exception.
        RequestCase{"/images/photo.dat", "images/photo.dat", "image/png", false},
        RequestCase{"/images/dot.png", "images/dot.png", "image/png", false},
        RequestCase{"/images/notes.bin", "images/notes.bin", "application/octet-stream", false}));

TEST(AnswerRequestTest, TableWithoutIndexAnswers500WithTheReason) {
  const auto compressed = tools::brotli_compress(std::vector<std::uint8_t>{'<', 's', '>'});
  const Asset only_icon[] = {{"/icon.svg", compressed}};

  const AssetAnswer missing = answer_asset_request("/unknown", only_icon);
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.content_type, "text/plain; charset=utf-8");
  EXPECT_NE(text_of(missing.body).find("/index.html"), std::string::npos) << text_of(missing.body);
  EXPECT_NE(text_of(missing.body).find("/unknown"), std::string::npos);

  // The files it does hold are still served.
  const AssetAnswer icon = answer_asset_request("/icon.svg", only_icon);
  EXPECT_EQ(icon.status, 200);
  EXPECT_EQ(text_of(icon.body), "<s>");

  EXPECT_EQ(answer_asset_request("/", std::span<const Asset>()).status, 500);
}

TEST(AnswerRequestTest, CorruptEntryAnswers500) {
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00};
  const Asset table[] = {{"/index.html", garbage}};
  const AssetAnswer answer = answer_asset_request("/", table);
  EXPECT_EQ(answer.status, 500);
  EXPECT_NE(text_of(answer.body).find("corrupt"), std::string::npos);
}

// The files decompressed ahead answer the first request for each, and only that one: the answer is the
// same as one decompressed at the request, and a later request decompresses the file again.
TEST(PreparedAssetsTest, EachPreparedFileAnswersItsFirstRequestOnce) {
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"/", "/index.html"},
      {"/assets/index-DV7C48qd.js", "/assets/index-DV7C48qd.js"},
      {"/assets/index-CVwUz5-d.css", "/assets/index-CVwUz5-d.css"},
      {"/docs/", "/docs/index.html"},
      {"/icon%2Esvg", "/icon.svg"},
  };
  PreparedAssets prepared(test::fixture_assets());
  for (const auto& [path, key] : requests) {
    const AssetAnswer fresh = answer_asset_request(path, test::fixture_assets());
    const AssetAnswer first = answer_asset_request(path, test::fixture_assets(), &prepared);
    EXPECT_EQ(first.status, 200) << path;
    EXPECT_EQ(first.key, key);
    EXPECT_EQ(first.content_type, fresh.content_type) << path;
    EXPECT_EQ(first.body, fresh.body) << path;
    // The prepared bytes were the ones used: none are left for the file.
    EXPECT_FALSE(prepared.take(key).has_value()) << key;
    const AssetAnswer again = answer_asset_request(path, test::fixture_assets(), &prepared);
    EXPECT_EQ(again.body, fresh.body) << path;
  }
  // A path that names no file is answered with the page, whose prepared bytes went above.
  EXPECT_EQ(answer_asset_request("/unknown", test::fixture_assets(), &prepared).body,
            answer_asset_request("/", test::fixture_assets()).body);
  // The files nobody asked for are still there, once each.
  const auto manifest = prepared.take("/manifest.json");
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(text_of(*manifest), fixture_file("manifest.json"));
  EXPECT_FALSE(prepared.take("/manifest.json").has_value());
  EXPECT_FALSE(prepared.take("/not-in-the-table").has_value());
}

TEST(PreparedAssetsTest, CorruptFileIsNotPreparedAndStillAnswers500) {
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00};
  const auto compressed = tools::brotli_compress(std::vector<std::uint8_t>{'<', 's', '>'});
  const Asset table[] = {{"/index.html", garbage}, {"/icon.svg", compressed}};
  PreparedAssets prepared(table);
  const AssetAnswer page = answer_asset_request("/", table, &prepared);
  EXPECT_EQ(page.status, 500);
  EXPECT_NE(text_of(page.body).find("corrupt"), std::string::npos);
  EXPECT_EQ(text_of(answer_asset_request("/icon.svg", table, &prepared).body), "<s>");
}

TEST(PreparedAssetsTest, NothingPreparedDecompressesAtTheRequest) {
  PreparedAssets none;
  EXPECT_FALSE(none.take("/index.html").has_value());
  const AssetAnswer answer = answer_asset_request("/", test::fixture_assets(), &none);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(text_of(answer.body), fixture_file("index.html"));
}

TEST(PercentDecodeTest, DecodesEscapesAndReplacesInvalidUtf8) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/icon%2Esvg", "/icon.svg"},
      {"/a%20b", "/a b"},
      {"/%E2%82%AC", "/\xE2\x82\xAC"},           // a whole UTF-8 sequence
      {"/%FF", "/\xEF\xBF\xBD"},                 // not UTF-8 at all
      {"/%E2%82", "/\xEF\xBF\xBD"},              // truncated sequence: one replacement
      {"/%C0%AF", "/\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form
      {"/%ED%A0%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"/%zz%2", "/%zz%2"},  // malformed escapes stay as they are
      {"/caf\xC3\xA9", "/caf\xC3\xA9"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(percent_decode_lossy(input), expected) << input;
  }
}

}  // namespace
}  // namespace kinnest

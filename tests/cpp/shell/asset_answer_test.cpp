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

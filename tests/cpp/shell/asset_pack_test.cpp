// The generator's round trip: what kinnest-asset-table packs, the shell unpacks unchanged.
#include "asset_pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "brotli_codec.h"
#include "fixture_assets.h"

namespace kinnest {
namespace {

TEST(AssetPackTest, GeneratedTableHoldsEveryFixtureFileUnchanged) {
  const auto files = tools::read_site(KINNEST_FIXTURE_SITE);
  const auto table = test::fixture_assets();
  // The loop below only notices files the table lacks; equal sizes also rule out extra entries.
  ASSERT_EQ(table.size(), files.size());
  for (const tools::PackedFile& file : files) {
    const auto entry =
        std::find_if(table.begin(), table.end(), [&](const Asset& a) { return a.key == file.key; });
    ASSERT_NE(entry, table.end()) << file.key;
    const auto plain = brotli_decompress(entry->compressed);
    ASSERT_TRUE(plain.has_value()) << file.key;
    EXPECT_EQ(*plain, file.plain) << file.key;
  }
  // Names one key outright, so the test can't pass on an empty site and the leading slash and
  // relative path of keys are pinned.
  EXPECT_TRUE(std::any_of(table.begin(), table.end(),
                          [](const Asset& a) { return a.key == "/assets/index-DV7C48qd.js"; }));
}

TEST(AssetPackTest, CompressDecompressRoundTrip) {
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // The empty input must come back as an empty value, not as a failure. The size check after the
  // loop reads the run of 'x' as inputs[2], so keep its position.
  std::vector<std::vector<std::uint8_t>> inputs = {
      {}, {'a'}, std::vector<std::uint8_t>(300000, 'x')};
  std::vector<std::uint8_t> noise(200000);
  std::generate(noise.begin(), noise.end(), [&] { return static_cast<std::uint8_t>(random()); });
  inputs.push_back(noise);
  for (const auto& input : inputs) {
    const auto compressed = tools::brotli_compress(input);
    const auto plain = brotli_decompress(compressed);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, input);
  }
  // Repetitive text shrinks a lot at quality 11.
  EXPECT_LT(tools::brotli_compress(inputs[2]).size(), 100u);
}

// Without its last byte the stream never finishes; with a zero added, input is left over after the
// end. Both must give no value, rather than the 5000 bytes decoded so far.
TEST(AssetPackTest, TruncatedOrTrailingBytesAreRejected) {
  const std::vector<std::uint8_t> text(5000, 'k');
  auto compressed = tools::brotli_compress(text);
  auto truncated = compressed;
  truncated.pop_back();
  EXPECT_FALSE(brotli_decompress(truncated).has_value());
  compressed.push_back(0);
  EXPECT_FALSE(brotli_decompress(compressed).has_value());
}

TEST(AssetPackTest, ReportsScriptsIndexHtmlNamesButTheBuildLacks) {
  const std::string html =
      R"(<script type="module" crossorigin src="./assets/index-AAA.js"></script>)"
      R"(<link rel="stylesheet" href="./assets/index-BBB.css"><link rel="icon" href="./icon.svg">)";
  std::vector<tools::PackedFile> files = {
      {"/index.html", {html.begin(), html.end()}},
      {"/assets/index-AAA.js", {}},
  };
  // The reference "./assets/index-BBB.css" is compared as the key "/assets/index-BBB.css". The
  // icon is absent from the files too, but isn't expected in the result.
  EXPECT_EQ(tools::missing_page_references(files),
            std::vector<std::string>{"/assets/index-BBB.css"});
  files.push_back({"/assets/index-BBB.css", {}});
  EXPECT_TRUE(tools::missing_page_references(files).empty());
}

TEST(AssetPackTest, SourceEscapesUnusualKeys) {
  // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
  // 'd' is one. The generated source has to split the string at the same place.
  const std::vector<tools::PackedFile> files = {
      {"/a\"b\\c\x01"
       "d.txt",
       {'x'}}};
  const std::string source = tools::table_source(files, "ns::fn");
  EXPECT_NE(source.find(R"("/a\"b\\c\x01""d.txt")"), std::string::npos) << source;
  // The name "ns::fn" is taken apart: the part before the colons becomes the namespace, the rest
  // the function.
  EXPECT_NE(source.find("namespace ns {"), std::string::npos);
  EXPECT_NE(source.find("std::span<const kinnest::Asset> fn()"), std::string::npos);
}

}  // namespace
}  // namespace kinnest

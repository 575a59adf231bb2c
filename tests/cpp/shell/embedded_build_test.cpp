// Checks the real build output: the six files, names that match index.html, the window icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "asset_answer.h"
#include "window_icon.h"

namespace kinnest {
namespace {

TEST(EmbeddedBuildTest, SixFilesServedWithTheirTypes) {
  const auto table = embedded_assets();
  ASSERT_EQ(table.size(), 6u);
  const std::vector<std::pair<std::string, std::string>> fixed = {
      {"/index.html", "text/html"},
      {"/icon.svg", "image/svg+xml"},
      {"/manifest.json", "application/json"},
      {"/staticwebapp.config.json", "application/json"},
  };
  for (const auto& [key, type] : fixed) {
    const AssetAnswer answer = answer_asset_request(key, table);
    EXPECT_EQ(answer.key, key);
    EXPECT_EQ(answer.content_type, type) << key;
  }

  const AssetAnswer page = answer_asset_request("/", table);
  const std::string html(page.body.begin(), page.body.end());
  const std::regex hashed(R"re(\./(assets/index-[A-Za-z0-9_-]+\.(js|css)))re");
  int found = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), hashed);
       it != std::sregex_iterator(); ++it, ++found) {
    const AssetAnswer file = answer_asset_request("/" + (*it)[1].str(), table);
    EXPECT_FALSE(file.fell_back_to_index) << (*it)[1].str();
    EXPECT_EQ(file.content_type, (*it)[2].str() == "js" ? "text/javascript" : "text/css");
  }
  EXPECT_EQ(found, 2) << html;
}

TEST(EmbeddedBuildTest, WindowIconIsTheHouseMark) {
  ASSERT_EQ(kWindowIconRgba.size(), 4096u);
  const auto pixel = [](int x, int y) { return &kWindowIconRgba[(y * 32 + x) * 4]; };
  EXPECT_EQ(pixel(0, 0)[3], 0) << "rounded corner is transparent";
  // Inside the square, away from the house: opaque indigo.
  const auto* edge = pixel(3, 16);
  EXPECT_EQ(edge[3], 255);
  EXPECT_GT(edge[2], 200);
  EXPECT_LT(edge[0], 120);
  // The roof's peak at (256, 128) of 512: white.
  const auto* roof = pixel(16, 8);
  EXPECT_GT(roof[0], 200);
  EXPECT_GT(roof[1], 200);
}

}  // namespace
}  // namespace kinnest

/*
 * Runs tables of URIs through the functions that take an origin from a URI, judge where the window
 * may navigate, and read or write the stored notification grants. Both the verdict and the grants
 * depend on the list of origins passed in, so the tests give the same input with the release list
 * and with the development list. The two lists differ by one entry, the local dev server.
 */
#include "app_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kinnest {
namespace {

const std::vector<std::string> kRelease = {"kinnest://app"};
const std::vector<std::string> kDev = {"kinnest://app", "http://127.0.0.1:5173"};

TEST(OriginTest, OriginOf) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"kinnest://app/index.html", "kinnest://app"},
      {"kinnest://app", "kinnest://app"},
      {"KINNEST://APP/#access_token=x", "kinnest://app"},
      {"https://example.com:8443/a?b#c", "https://example.com:8443"},
      {"blob:kinnest://app/5d1c", "kinnest://app"},
      {"kinnest://app@evil.example/", "kinnest://app@evil.example"},
      {"about:blank", ""},
      {"data:text/html,hi", ""},
      {"mailto:a@b.c", ""},
      {"no scheme", ""},
      {"", ""},
  };
  for (const auto& [uri, origin] : cases) EXPECT_EQ(origin_of(uri), origin) << uri;
}

TEST(NavigationTest, WindowStaysOnTheApp) {
  struct Case {
    std::string uri;
    const std::vector<std::string>* origins;
    NavigationVerdict verdict;
  };
  // Web addresses off the list go to the browser; other schemes off the list are refused. A blob
  // URI is refused even when the origin inside it is a web one.
  const std::vector<Case> cases = {
      {"kinnest://app/index.html", &kRelease, NavigationVerdict::kStay},
      {"kinnest://app/index.html#access_token=abc", &kRelease, NavigationVerdict::kStay},
      {"blob:kinnest://app/0c5e", &kRelease, NavigationVerdict::kStay},
      {"about:blank", &kRelease, NavigationVerdict::kStay},
      {"https://example.com/help", &kRelease, NavigationVerdict::kOpenInBrowser},
      {"http://127.0.0.1:54321/auth/v1/verify", &kRelease, NavigationVerdict::kOpenInBrowser},
      // The dev server is the app only in the development build.
      {"http://127.0.0.1:5173/", &kRelease, NavigationVerdict::kOpenInBrowser},
      {"http://127.0.0.1:5173/", &kDev, NavigationVerdict::kStay},
      {"kinnest://app@evil.example/", &kRelease, NavigationVerdict::kRefuse},
      {"kinnest://other/", &kRelease, NavigationVerdict::kRefuse},
      {"blob:https://example.com/0c5e", &kRelease, NavigationVerdict::kRefuse},
      {"file:///etc/passwd", &kRelease, NavigationVerdict::kRefuse},
      {"data:text/html,<script>1</script>", &kRelease, NavigationVerdict::kRefuse},
      {"javascript:alert(1)", &kRelease, NavigationVerdict::kRefuse},
      {"mailto:someone@example.com", &kRelease, NavigationVerdict::kRefuse},
  };
  for (const Case& c : cases) EXPECT_EQ(judge_navigation(c.uri, *c.origins), c.verdict) << c.uri;
}

TEST(NotificationGrantsTest, OnlyTheAppsOwnOriginsAreRead) {
  // Four lines: a listed origin, a foreign one padded with spaces, the first again ending in a
  // carriage return, and an empty one. Trimming, filtering and dropping duplicates leave one
  // entry.
  const std::string stored = "kinnest://app\n  https://evil.example \nkinnest://app\r\n\n";
  EXPECT_EQ(parse_notification_grants(stored, kRelease), std::vector<std::string>{"kinnest://app"});
  EXPECT_TRUE(parse_notification_grants("", kRelease).empty());
  EXPECT_TRUE(parse_notification_grants("http://127.0.0.1:5173", kRelease).empty());

  const std::vector<std::string> granted = {"kinnest://app", "http://127.0.0.1:5173"};
  // The round trip needs kDev, because reading with kRelease would drop the second origin.
  EXPECT_EQ(parse_notification_grants(format_notification_grants(granted), kDev), granted);
}

}  // namespace
}  // namespace kinnest

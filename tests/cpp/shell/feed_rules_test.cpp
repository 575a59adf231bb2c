#include "feed_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace kinnest {
namespace {

struct AddressCase {
  std::string typed;
  std::string uri;  // empty when refused
  std::optional<FeedFailure> failure;
};

TEST(FeedRulesTest, DownloadAddressMapsWebcalAndRefusesOtherSchemes) {
  const std::vector<AddressCase> cases = {
      {"https://example.org/school.ics", "https://example.org/school.ics", std::nullopt},
      {"http://example.org/club.ics?key=1", "http://example.org/club.ics?key=1", std::nullopt},
      {"webcal://example.org/club.ics", "https://example.org/club.ics", std::nullopt},
      {"WEBCAL://example.org/a.ics", "https://example.org/a.ics", std::nullopt},
      {"HTTPS://example.org/a.ics", "https://example.org/a.ics", std::nullopt},
      {"webcals://example.org/a.ics", "", FeedFailure::kBadAddress},
      {"ftp://example.org/a.ics", "", FeedFailure::kBadAddress},
      {"file:///etc/passwd", "", FeedFailure::kBadAddress},
      {"kinnest://app/index.html", "", FeedFailure::kBadAddress},
      {"data:text/calendar,BEGIN:VCALENDAR", "", FeedFailure::kBadAddress},
      {"school.ics", "", FeedFailure::kBadAddress},
      {"https:///a.ics", "", FeedFailure::kBadAddress},
      {"", "", FeedFailure::kBadAddress},
      {"https://example.org/a b.ics", "", FeedFailure::kBadAddress},
      {"https://example.org/a\n.ics", "", FeedFailure::kBadAddress},
      {"https://user:secret@example.org/a.ics", "", FeedFailure::kCredentials},
      {"webcal://user@example.org/a.ics", "", FeedFailure::kCredentials},
      // An @ in the path is no user name.
      {"https://example.org/feeds/me@example.org.ics", "https://example.org/feeds/me@example.org.ics",
       std::nullopt},
  };
  for (const AddressCase& c : cases) {
    const FeedAddress address = feed_download_address(c.typed);
    EXPECT_EQ(address.uri, c.uri) << c.typed;
    EXPECT_EQ(address.failure, c.failure) << c.typed;
  }
}

TEST(FeedRulesTest, ReadsTheAddressFromTheQuery) {
  EXPECT_EQ(feed_address_from_query("url=https%3A%2F%2Fexample.org%2Fa.ics%3Fx%3D1%26y%3D2"),
            "https://example.org/a.ics?x=1&y=2");
  EXPECT_EQ(feed_address_from_query("v=1&url=webcal%3A%2F%2Fh%2Fa%2520b.ics"), "webcal://h/a%20b.ics");
  EXPECT_EQ(feed_address_from_query("url="), "");
  EXPECT_EQ(feed_address_from_query("address=https%3A%2F%2Fh"), std::nullopt);
  EXPECT_EQ(feed_address_from_query(""), std::nullopt);
}

TEST(FeedRulesTest, ClassifiesAddresses) {
  const std::vector<std::pair<std::string, NetworkKind>> cases = {
      {"93.184.216.34", NetworkKind::kPublic},
      {"8.8.8.8", NetworkKind::kPublic},
      {"172.32.0.1", NetworkKind::kPublic},
      {"100.128.0.1", NetworkKind::kPublic},
      {"127.0.0.1", NetworkKind::kLoopback},
      {"127.255.255.254", NetworkKind::kLoopback},
      {"0.0.0.0", NetworkKind::kLoopback},
      {"10.1.2.3", NetworkKind::kPrivate},
      {"172.16.0.1", NetworkKind::kPrivate},
      {"172.31.255.255", NetworkKind::kPrivate},
      {"192.168.1.10", NetworkKind::kPrivate},
      {"100.64.0.1", NetworkKind::kPrivate},
      {"198.18.0.1", NetworkKind::kPrivate},
      {"224.0.0.1", NetworkKind::kPrivate},
      {"255.255.255.255", NetworkKind::kPrivate},
      {"169.254.169.254", NetworkKind::kLinkLocal},
      {"::1", NetworkKind::kLoopback},
      {"::", NetworkKind::kLoopback},
      {"2606:2800:220:1:248:1893:25c8:1946", NetworkKind::kPublic},
      {"fe80::1", NetworkKind::kLinkLocal},
      {"fe80::1%eth0", NetworkKind::kLinkLocal},
      {"febf::1", NetworkKind::kLinkLocal},
      {"fec0::1", NetworkKind::kPrivate},
      {"fd12:3456::1", NetworkKind::kPrivate},
      {"fc00::1", NetworkKind::kPrivate},
      {"ff02::1", NetworkKind::kPrivate},
      {"::ffff:127.0.0.1", NetworkKind::kLoopback},
      {"::ffff:7f00:1", NetworkKind::kLoopback},
      {"::ffff:10.0.0.1", NetworkKind::kPrivate},
      {"::ffff:169.254.169.254", NetworkKind::kLinkLocal},
      {"::ffff:8.8.8.8", NetworkKind::kPublic},
      {"::127.0.0.1", NetworkKind::kLoopback},
      {"64:ff9b::192.168.0.1", NetworkKind::kPrivate},
      {"64:ff9b::8.8.8.8", NetworkKind::kPublic},
      {"2002:7f00:1::", NetworkKind::kLoopback},
      {"2002:0808:0808::", NetworkKind::kPublic},
      {"localhost", NetworkKind::kUnreadable},
      {"127.1", NetworkKind::kUnreadable},
      {"", NetworkKind::kUnreadable},
  };
  for (const auto& [ip, kind] : cases) EXPECT_EQ(classify_address(ip), kind) << ip;
}

TEST(FeedRulesTest, APublicHostNeverLeadsInward) {
  using K = NetworkKind;
  const std::vector<std::tuple<K, K, bool>> cases = {
      {K::kPublic, K::kPublic, true},     {K::kPublic, K::kLoopback, false},
      {K::kPublic, K::kPrivate, false},   {K::kPublic, K::kLinkLocal, false},
      {K::kPublic, K::kUnreadable, false},
      // What the user typed is theirs to reach, and from there anywhere.
      {K::kLoopback, K::kLoopback, true}, {K::kPrivate, K::kLoopback, true},
      {K::kPrivate, K::kPublic, true},    {K::kLinkLocal, K::kPrivate, true},
      {K::kLoopback, K::kUnreadable, false},
  };
  for (const auto& [first, next, allowed] : cases) {
    EXPECT_EQ(connection_allowed(first, next), allowed)
        << static_cast<int>(first) << " -> " << static_cast<int>(next);
  }
  // A redirect to a loopback address from a host with a public address is refused.
  EXPECT_FALSE(connection_allowed(classify_address("93.184.216.34"), classify_address("127.0.0.1")));
  EXPECT_FALSE(connection_allowed(classify_address("2606:2800:220:1::1"), classify_address("::ffff:127.0.0.1")));
}

TEST(FeedRulesTest, FollowsAtMostFiveRedirects) {
  for (int status : {301, 302, 303, 307, 308}) EXPECT_TRUE(is_followed_redirect(status)) << status;
  for (int status : {200, 300, 304, 305, 306, 404}) EXPECT_FALSE(is_followed_redirect(status)) << status;
  int followed = 0;
  while (may_follow_redirect(followed)) ++followed;
  EXPECT_EQ(followed, 5);
}

TEST(FeedRulesTest, CapsTheSizeAtFiveMebibytes) {
  EXPECT_FALSE(exceeds_feed_size(0));
  EXPECT_FALSE(exceeds_feed_size(5 * 1024 * 1024));
  EXPECT_TRUE(exceeds_feed_size(5 * 1024 * 1024 + 1));
}

TEST(FeedRulesTest, ReasonsReadAsTheTailOfTheErrorLine) {
  EXPECT_EQ(feed_failure_reason(FeedFailure::kTooLarge), "The feed is larger than 5 MiB");
  EXPECT_EQ(feed_failure_reason(FeedFailure::kTimedOut), "The feed did not arrive within 30 seconds");
  EXPECT_EQ(feed_failure_reason(FeedFailure::kTimedOut, 2), "The feed did not arrive within 2 seconds");
  EXPECT_EQ(feed_failure_reason(FeedFailure::kTooManyRedirects), "The feed redirected more than 5 times");
  for (FeedFailure f : {FeedFailure::kBadAddress, FeedFailure::kCredentials, FeedFailure::kTooManyRedirects,
                        FeedFailure::kRedirectInward, FeedFailure::kTooLarge, FeedFailure::kTimedOut}) {
    const std::string reason = feed_failure_reason(f);
    EXPECT_FALSE(reason.empty());
    EXPECT_NE(reason.back(), '.') << reason;
  }
}

}  // namespace
}  // namespace kinnest

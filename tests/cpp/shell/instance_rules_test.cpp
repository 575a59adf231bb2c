/*
 * Checks the rules that let a second start hand its request to the running window, and the rules
 * for closing that window. A data directory yields the lock and socket paths, and a one-line text
 * message either raises the window or carries an app address. The writer and the reader of that
 * line are checked against each other. The close tests drive a small state machine whose calls
 * return the next step, so they need no real window or timer.
 */
#include "instance_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace kinnest {
namespace {

TEST(InstanceRulesTest, KeepsLockAndSocketBesideTheData) {
  const InstancePaths paths = instance_paths("/home/ana/.local/share/kinnest/");
  EXPECT_EQ(paths.lock, "/home/ana/.local/share/kinnest/instance.lock");
  EXPECT_EQ(paths.socket, "/home/ana/.local/share/kinnest/instance.sock");
  EXPECT_TRUE(fits_unix_socket_path(paths.socket));
  // A Linux socket address has 108 bytes for its path, including the terminating NUL, so 107
  // characters is the longest path that fits.
  EXPECT_FALSE(fits_unix_socket_path(std::string(108, 'a')));
  EXPECT_TRUE(fits_unix_socket_path(std::string(107, 'a')));
  EXPECT_FALSE(fits_unix_socket_path(""));
}

struct LineCase {
  std::string line;
  bool accepted;
  std::optional<std::string> uri;
};

class HandoffLineTest : public testing::TestWithParam<LineCase> {};

// The reader takes a line without its newline. A plain raise is accepted with no address, so
// acceptance and address are compared separately; a refused line has no address to look at.
TEST_P(HandoffLineTest, ReadsOnlyTheAppsOwnAddresses) {
  const LineCase& c = GetParam();
  const auto handoff = parse_handoff_line(c.line);
  ASSERT_EQ(handoff.has_value(), c.accepted) << c.line;
  if (handoff) EXPECT_EQ(handoff->uri, c.uri) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HandoffLineTest,
    testing::Values(
        LineCase{"raise", true, std::nullopt}, LineCase{"raise\r", true, std::nullopt},
        LineCase{"open kinnest://app/#access_token=abc&type=magiclink", true,
                 "kinnest://app/#access_token=abc&type=magiclink"},
        LineCase{"open kinnest://app/index.html", true, "kinnest://app/index.html"},
        LineCase{"open https://example.com/", false, std::nullopt},
        LineCase{"open kinnest://app@evil.example/", false, std::nullopt},
        LineCase{"open kinnest://app/a b", false, std::nullopt},
        LineCase{"open kinnest://app/\x01", false, std::nullopt},
        LineCase{"open ", false, std::nullopt}, LineCase{"", false, std::nullopt},
        LineCase{"quit", false, std::nullopt}));

TEST(InstanceRulesTest, WritesWhatItReads) {
  const std::string link = "kinnest://app/#access_token=abc";
  const std::string line = handoff_line(link);
  EXPECT_EQ(line, "open " + link + "\n");
  // The final newline is cut off first because the reader expects a bare line.
  EXPECT_EQ(parse_handoff_line(line.substr(0, line.size() - 1))->uri, link);
  // Without an address, or with one off the app's origin, the running window is only raised.
  EXPECT_EQ(handoff_line(std::nullopt), "raise\n");
  EXPECT_EQ(handoff_line(std::string("https://example.com/")), "raise\n");
}

TEST(CloseSequenceTest, AsksThePageOnceThenClosesWhenItAnswers) {
  CloseSequence close;
  EXPECT_EQ(close.request(true), CloseStep::kAskPage);
  EXPECT_EQ(close.request(true), CloseStep::kWait);  // a second click while the page finishes
  EXPECT_FALSE(close.closing());
  EXPECT_EQ(close.page_answered(), CloseStep::kClose);
  EXPECT_TRUE(close.closing());
  // The time limit firing after the answer closes nothing twice.
  EXPECT_EQ(close.time_up(), CloseStep::kWait);
}

// Whichever comes first, the answer or the time limit, closes the window, and the later one gets
// kWait. With no page to ask, the first request closes at once, and a further request still
// returns kClose even when it reports a page.
TEST(CloseSequenceTest, ClosesWhenTheTimeIsUpOrThereIsNoPage) {
  CloseSequence slow;
  EXPECT_EQ(slow.request(true), CloseStep::kAskPage);
  EXPECT_EQ(slow.time_up(), CloseStep::kClose);
  EXPECT_EQ(slow.page_answered(), CloseStep::kWait);

  CloseSequence crashed;
  EXPECT_EQ(crashed.request(false), CloseStep::kClose);
  EXPECT_EQ(crashed.request(true), CloseStep::kClose);
}

}  // namespace
}  // namespace kinnest

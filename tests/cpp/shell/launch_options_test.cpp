/*
 * Checks how command-line arguments become launch options. Each argument either sets an option or
 * lands in the ignored list, which is meant for logging and so must not carry secrets. Several
 * switches count only when the caller says this is a test build; otherwise they are ignored like
 * unknown text. The last test covers the separate mapping from app addresses to the local
 * development server.
 */
#include "launch_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kinnest {
namespace {

// Defaults to the ordinary build, so a test must pass true to get the test switches.
LaunchOptions parse(std::vector<std::string_view> args, bool test_build = false) {
  return parse_launch_options(args, test_build);
}

TEST(LaunchOptionsTest, AcceptsOneAppAddress) {
  EXPECT_FALSE(parse({}).start_uri.has_value());
  EXPECT_TRUE(parse({}).ignored.empty());

  const auto link = parse({"kinnest://app/index.html#access_token=abc&type=magiclink"});
  EXPECT_EQ(link.start_uri, "kinnest://app/index.html#access_token=abc&type=magiclink");
  EXPECT_TRUE(link.ignored.empty());

  // Exactly one: a second address is ignored like anything else.
  const auto two = parse({"kinnest://app/a", "kinnest://app/b"});
  EXPECT_EQ(two.start_uri, "kinnest://app/a");
  EXPECT_EQ(two.ignored, std::vector<std::string>{"kinnest://app/b"});
}

// Near misses are refused too: an address with user information before the host, one without the
// slash after "app", and one with a blank in it. The automation switch is here because this is not
// a test build.
TEST(LaunchOptionsTest, IgnoresEverythingElseWithoutLeakingSecrets) {
  const auto options =
      parse({"kinnest://app@evil.example/", "https://example.com/#access_token=s3cret",
             "kinnest://app", "--automation", "kinnest://app/has space"});
  EXPECT_FALSE(options.start_uri.has_value());
  EXPECT_FALSE(options.automation);
  ASSERT_EQ(options.ignored.size(), 5u);
  // The ignored list keeps the arguments' order, so index 1 is the https address. What follows the
  // host is cut to an ellipsis, which removes the token in the fragment.
  EXPECT_EQ(options.ignored[1], "https://example.com/…");
  for (const std::string& logged : options.ignored) {
    EXPECT_EQ(logged.find("s3cret"), std::string::npos);
  }
}

// Switches and an address can be mixed in one call, and with the test build on nothing is left
// over as ignored.
TEST(LaunchOptionsTest, TestBuildSwitches) {
  const auto options = parse({"--automation", "--bench-first-draw", "--bench-start-marks",
                              "--hardware-acceleration=never", "kinnest://app/index.html"},
                             true);
  EXPECT_TRUE(options.automation);
  EXPECT_TRUE(options.report_first_draw);
  EXPECT_TRUE(options.report_start_marks);
  EXPECT_EQ(options.hardware_acceleration, "never");
  EXPECT_EQ(options.start_uri, "kinnest://app/index.html");
  EXPECT_TRUE(options.ignored.empty());
}

TEST(LaunchOptionsTest, BenchmarkSwitchesOnlyInTheTestBuild) {
  const auto options = parse({"--bench-first-draw", "--bench-start-marks"}, false);
  EXPECT_FALSE(options.report_first_draw);
  EXPECT_FALSE(options.report_start_marks);
  EXPECT_EQ(options.ignored.size(), 2u);
}

TEST(LaunchOptionsTest, FeedSwitchesOnlyInTheTestBuild) {
  EXPECT_EQ(parse({"--feed-timeout-seconds=3"}, true).feed_timeout_seconds, 3u);
  EXPECT_FALSE(parse({"--feed-timeout-seconds=3"}, false).feed_timeout_seconds.has_value());
  EXPECT_EQ(parse({"--feed-ca-file=/tmp/ca.pem"}, true).feed_ca_file, "/tmp/ca.pem");
  EXPECT_FALSE(parse({"--feed-ca-file=/tmp/ca.pem"}, false).feed_ca_file.has_value());
  // The timeout must be a whole positive number with nothing after it and below an upper limit: 3
  // is taken, while 0, an empty value, -1, 3s and 99999 leave the option unset. Each refused
  // switch is reported once in the ignored list.
  for (std::string_view bad : {"--feed-timeout-seconds=0", "--feed-timeout-seconds=",
                               "--feed-timeout-seconds=-1", "--feed-timeout-seconds=3s",
                               "--feed-timeout-seconds=99999"}) {
    const auto options = parse({bad}, true);
    EXPECT_FALSE(options.feed_timeout_seconds.has_value()) << bad;
    EXPECT_EQ(options.ignored.size(), 1u) << bad;
  }
}

// Only the origin is exchanged; path and fragment pass through, so a sign-in link keeps its token
// when the page comes from the development server.
TEST(LaunchOptionsTest, DevServerAddress) {
  EXPECT_EQ(to_dev_server_uri("kinnest://app/index.html"), "http://127.0.0.1:5173/index.html");
  EXPECT_EQ(to_dev_server_uri("kinnest://app/#access_token=x"),
            "http://127.0.0.1:5173/#access_token=x");
}

}  // namespace
}  // namespace kinnest

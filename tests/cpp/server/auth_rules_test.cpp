// Sign-in rules: redirect allow-list, codes, addresses, rate limits, settings.
#include <gtest/gtest.h>

#include <set>

#include "form.h"
#include "otp.h"
#include "outbox_access.h"
#include "rate_limit.h"
#include "redirect.h"
#include "settings.h"

namespace kinnest {
namespace {

const std::vector<std::string> kDefaultAllow = {"kinnest://app", "http://127.0.0.1:*",
                                                "http://localhost:*"};

TEST(Redirect, AllowList) {
  const std::pair<const char*, bool> cases[] = {
      {"kinnest://app", true},
      {"kinnest://app/index.html", true},
      {"KINNEST://APP", true},
      {"http://127.0.0.1:5173", true},
      {"http://127.0.0.1", true},
      {"http://localhost:8080/", true},
      {"https://127.0.0.1:5173", false},
      {"http://127.0.0.2:5173", false},
      {"http://127.0.0.1.evil.com", false},
      {"http://127.0.0.1@evil.com", false},
      {"http://evil.com#@127.0.0.1", false},
      {"http://127.0.0.1:5173\\@evil.com", false},
      {"http://127.0.0.1:99999", false},
      {"http://127.0.0.1:abc", false},
      {"kinnest://app.evil", false},
      {"javascript:alert(1)", false},
      {"//127.0.0.1:5173", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(redirectAllowed(url, kDefaultAllow), allowed) << url;
  }
}

TEST(Redirect, PathEntriesAdmitOnlyWhatLiesBelow) {
  const std::vector<std::string> allow = {"https://family.example/app"};
  EXPECT_TRUE(redirectAllowed("https://family.example/app", allow));
  EXPECT_TRUE(redirectAllowed("https://family.example/app/x", allow));
  EXPECT_FALSE(redirectAllowed("https://family.example/apple", allow));
  EXPECT_FALSE(redirectAllowed("https://family.example/", allow));
}

TEST(Redirect, FallsBackToTheSiteUrl) {
  EXPECT_EQ(resolveRedirect(std::string("http://localhost:3000"), "kinnest://app", kDefaultAllow),
            "http://localhost:3000");
  EXPECT_EQ(resolveRedirect(std::string("https://evil.example"), "kinnest://app", kDefaultAllow),
            "kinnest://app");
  EXPECT_EQ(resolveRedirect(std::nullopt, "kinnest://app", kDefaultAllow), "kinnest://app");
}

TEST(Otp, CodesAreSixDigitsAndVary) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string code = newSignInCode();
    ASSERT_EQ(code.size(), 6u);
    for (char c : code) ASSERT_TRUE(c >= '0' && c <= '9');
    seen.insert(code);
  }
  EXPECT_GT(seen.size(), 190u);
  EXPECT_EQ(newLinkToken().size(), 64u);
  EXPECT_NE(newLinkToken(), newLinkToken());
  // The stored hash of a code depends on the address, so one code does not fit another address.
  EXPECT_NE(hashSignInCode("a@example.com", "123456"), hashSignInCode("b@example.com", "123456"));
}

TEST(Otp, NormalizesAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"  Ada@Example.COM ", "ada@example.com"},
      {"a.b+c@sub.example.org", "a.b+c@sub.example.org"},
      {"no-at-sign", nullptr},
      {"@example.com", nullptr},
      {"a@example", nullptr},
      {"a@@example.com", nullptr},
      {"a@example.com\r\nBcc: x@y.z", nullptr},
      {"a b@example.com", nullptr},
      {"<a@example.com>", nullptr},
      {"a@exa_mple.com", nullptr},
  };
  for (const auto& [input, expected] : cases) {
    auto got = normalizeEmail(input);
    if (expected) {
      EXPECT_EQ(got.value_or("<none>"), expected) << input;
    } else {
      EXPECT_FALSE(got.has_value()) << input;
    }
  }
}

TEST(RateLimit, SlidingWindowPerKey) {
  SlidingWindowLimiter limiter(2, 1000);
  EXPECT_EQ(limiter.tryAcquire("a", 0), 0);
  EXPECT_EQ(limiter.tryAcquire("a", 100), 0);
  EXPECT_EQ(limiter.tryAcquire("a", 200), 800);  // wait until the first event leaves the window
  EXPECT_EQ(limiter.tryAcquire("b", 200), 0);    // another key is not affected
  EXPECT_EQ(limiter.tryAcquire("a", 999), 1);
  EXPECT_EQ(limiter.tryAcquire("a", 1000), 0);
  EXPECT_EQ(limiter.tryAcquire("a", 1001), 99);
  limiter.prune(5000);
  EXPECT_EQ(limiter.keyCount(), 0u);
  EXPECT_EQ(limiter.tryAcquire("a", 5000), 0);
}

TEST(RateLimit, CountsFailuresWithoutSpendingTries) {
  SlidingWindowLimiter failures(2, 1000);
  EXPECT_EQ(failures.waitFor("a", 0), 0);  // looking records nothing
  EXPECT_EQ(failures.waitFor("a", 0), 0);
  failures.record("a", 100);
  EXPECT_EQ(failures.waitFor("a", 150), 0);
  failures.record("a", 200);
  EXPECT_EQ(failures.waitFor("a", 250), 850);  // until the first failure leaves the window
  EXPECT_EQ(failures.waitFor("b", 250), 0);
  EXPECT_EQ(failures.waitFor("a", 1100), 0);
}

TEST(RateLimit, ForgetsOldKeysByItself) {
  SlidingWindowLimiter limiter(1, 1000);
  for (int i = 0; i < 5000; ++i) limiter.tryAcquire("addr" + std::to_string(i), i * 10);
  // Keys whose one event left the window long ago are gone; the recent ones are kept.
  EXPECT_LT(limiter.keyCount(), 1200u);
  EXPECT_GE(limiter.keyCount(), 100u);
  EXPECT_GT(limiter.tryAcquire("addr4999", 50000), 0);
}

TEST(Form, DecodesAndEncodes) {
  QueryParams p = parseQueryString("a=1&b=x+y%2Bz&&c&d=%zz&a=2");
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[1], (std::pair<std::string, std::string>{"b", "x y+z"}));
  EXPECT_EQ(p[2], (std::pair<std::string, std::string>{"c", ""}));
  EXPECT_EQ(p[3].second, "%zz");
  EXPECT_EQ(queryValue(p, "a"), "1");
  EXPECT_EQ(formEncode("Email link is invalid"), "Email+link+is+invalid");
  EXPECT_EQ(formEncode("http://127.0.0.1:5173/"), "http%3A%2F%2F127.0.0.1%3A5173%2F");
}

const char* noEnv(const char*) { return nullptr; }
const char* someEnv(const char* name) {
  if (std::string(name) == "KINNEST_SERVER_LISTEN") return "0.0.0.0:9000";
  if (std::string(name) == "KINNEST_SERVER_REDIRECT_ALLOW")
    return "https://a.example, kinnest://app";
  return nullptr;
}

TEST(Settings, HttpThreadsFollowTheCoresUnlessNamed) {
  SettingsParse d = parseSettings({"--allow-development-secret"}, noEnv);
  ASSERT_TRUE(d.settings);
  EXPECT_EQ(d.settings->http_threads, 0);
  SettingsParse named = parseSettings({"--http-threads", "6", "--allow-development-secret"}, noEnv);
  ASSERT_TRUE(named.settings) << named.error;
  EXPECT_EQ(named.settings->http_threads, 6);
  EXPECT_FALSE(parseSettings({"--http-threads", "-1", "--allow-development-secret"}, noEnv).settings);

  struct Case {
    int setting;
    unsigned cores;
    int threads;
  };
  const Case cases[] = {
      {0, 0, 1},  {0, 1, 1},  {0, 2, 1},  {0, 3, 1}, {0, 4, 2},
      {0, 8, 4},  {0, 15, 4}, {0, 64, 4}, {2, 64, 2}, {6, 2, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(httpThreadsFor(c.setting, c.cores), c.threads) << c.setting << " on " << c.cores;
  }
}

TEST(Settings, DefaultsFlagsAndEnvironment) {
  SettingsParse d = parseSettings({"--allow-development-secret"}, noEnv);
  ASSERT_TRUE(d.settings);
  EXPECT_EQ(d.settings->listen_port, 54321);
  EXPECT_EQ(d.settings->public_url, "http://127.0.0.1:54321");
  EXPECT_FALSE(d.settings->listens_beyond_loopback());
  EXPECT_EQ(d.settings->redirect_allow, kDefaultAllow);
  EXPECT_EQ(d.settings->db_pool_size, 8);
  EXPECT_EQ(d.settings->data_api_pool_size, 12);
  EXPECT_EQ(d.settings->data_api_per_user, 8);
  SettingsParse pools = parseSettings(
      {"--data-api-pool", "4", "--data-api-per-user", "0", "--allow-development-secret"}, noEnv);
  ASSERT_TRUE(pools.settings) << pools.error;
  EXPECT_EQ(pools.settings->data_api_pool_size, 4);
  EXPECT_EQ(pools.settings->data_api_per_user, 1);  // at least one at a time

  SettingsParse e =
      parseSettings({"--listen=127.0.0.1:9100", "--allow-development-secret"}, someEnv);
  ASSERT_TRUE(e.settings);
  EXPECT_EQ(e.settings->listen_port, 9100);  // the flag wins over the environment
  EXPECT_EQ(e.settings->redirect_allow,
            (std::vector<std::string>{"https://a.example", "kinnest://app"}));
  EXPECT_TRUE(
      parseSettings({"--allow-development-secret"}, someEnv).settings->listens_beyond_loopback());
    SettingsParse k = parseSettings(
      {"--publishable-key", "sb_publishable_0123456789abcdef,sb_publishable_fedcba9876543210",
       "--allow-development-secret"},
      noEnv, nullptr, 0);
  ASSERT_TRUE(k.settings) << k.error;
  EXPECT_EQ(k.settings->publishable_keys,
            (std::vector<std::string>{"sb_publishable_0123456789abcdef",
                                      "sb_publishable_fedcba9876543210"}));

  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--listen", "nowhere"},
                                              {"--bogus", "1"},
                                              {"--db-pool"},
                                              {"--jwt-secret", "short"},
                                              {"--otp-interval", "-3"},
                                              {"--publishable-key", "sb_publishable_x"},
                                              {"--publishable-key", "eyJ.e30.sig"}}) {
    SettingsParse p = parseSettings(bad, noEnv);
    EXPECT_FALSE(p.settings) << bad[0];
    EXPECT_FALSE(p.error.empty());
  }
}

}  // namespace
}  // namespace kinnest

namespace kinnest {
namespace {

TEST(Outbox, LoopbackHostNames) {
  for (const char* host : {"127.0.0.1", "127.0.0.1:54321", "localhost", "LOCALHOST:80",
                           "127.1.2.3:8", "[::1]", "[::1]:54321"}) {
    EXPECT_TRUE(isLoopbackHost(host)) << host;
  }
  for (const char* host :
       {"", "evil.example", "127.0.0.1.evil.example", "localhost.evil.example", "128.0.0.1",
        "127.0.0.256", "127.0.0", "[::2]", "[::1]x", "[::1", "10.0.0.1:54321"}) {
    EXPECT_FALSE(isLoopbackHost(host)) << host;
  }
}

TEST(Outbox, ReadableOnlyWithTheTokenDirectlyFromThisMachine) {
  const std::string token = "owner-only-token-owner-only-token-0123";
  const std::string bearer = "Bearer " + token;
  auto request = [](bool loopback, std::map<std::string, std::string> headers) {
    HttpRequest req;
    req.from_loopback = loopback;
    req.headers = std::move(headers);
    return req;
  };
  EXPECT_TRUE(
      outboxReadable(request(true, {{"host", "127.0.0.1:54321"}, {"authorization", bearer}}), token));
  const std::pair<const char*, HttpRequest> refused[] = {
      {"no token", request(true, {{"host", "127.0.0.1:54321"}})},
      {"another token",
       request(true, {{"host", "127.0.0.1:54321"}, {"authorization", "Bearer " + token + "x"}})},
      {"the token without Bearer", request(true, {{"host", "127.0.0.1"}, {"authorization", token}})},
      {"another machine",
       request(false, {{"host", "127.0.0.1:54321"}, {"authorization", bearer}})},
      {"a web page of any site",
       request(true, {{"host", "127.0.0.1:54321"},
                      {"origin", "https://evil.example"},
                      {"authorization", bearer}})},
      {"a rebound name", request(true, {{"host", "evil.example:54321"}, {"authorization", bearer}})},
      {"no Host", request(true, {{"authorization", bearer}})},
      {"a local proxy", request(true, {{"host", "127.0.0.1"},
                                       {"x-forwarded-for", "203.0.113.9"},
                                       {"authorization", bearer}})},
      {"a local proxy (Forwarded)",
       request(true, {{"host", "localhost"}, {"forwarded", "for=x"}, {"authorization", bearer}})},
      {"a local proxy (X-Real-IP)",
       request(true, {{"host", "localhost"}, {"x-real-ip", "x"}, {"authorization", bearer}})},
  };
  for (const auto& [what, req] : refused) EXPECT_FALSE(outboxReadable(req, token)) << what;
  // Without a token file nobody reads the outbox, whatever they send.
  EXPECT_FALSE(outboxReadable(request(true, {{"host", "127.0.0.1"}, {"authorization", "Bearer "}}), ""));
}

}  // namespace
}  // namespace kinnest

// The server's rules against abuse: secrets and their files, CORS origins, sign-in mail limits,
// the outbox's size bound.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cors.h"
#include "jwt.h"
#include "outbox_access.h"
#include "rate_limit.h"
#include "secret_file.h"
#include "settings.h"

namespace kinnest {
namespace {

const char* noEnv(const char*) { return nullptr; }

Result<std::string, SecretFileError> fakeSecretFile(const std::string& path) {
  if (path == "/good") return std::string(48, 'k') + "\n";
  return SecretFileError{"cannot open"};
}

TEST(Settings, RefusesTheDevelopmentSecretUnlessTold) {
  struct Case {
    std::vector<std::string> args;
    bool accepted;
  };
  const Case cases[] = {
      {{}, false},  // no secret at all
      {{"--jwt-secret", kDevelopmentJwtSecret}, false},
      {{"--jwt-secret", kDevelopmentJwtSecret, "--allow-development-secret"}, true},
      {{"--allow-development-secret"}, true},
      {{"--jwt-secret", std::string(40, 'x')}, true},
      {{"--jwt-secret-file", "/good"}, true},
      {{"--jwt-secret-file", "/missing"}, false},
      {{"--jwt-secret-file", "/good", "--jwt-secret", std::string(40, 'x')}, false},
      {{"--allow-development-secret=1"}, false},  // a switch takes no value
  };
  for (const auto& c : cases) {
    SettingsParse p = parseSettings(c.args, noEnv, fakeSecretFile, 1'800'000'000);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(p.settings.has_value(), c.accepted) << joined << p.error;
  }
  SettingsParse file = parseSettings({"--jwt-secret-file", "/good"}, noEnv, fakeSecretFile, 5);
  ASSERT_TRUE(file.settings);
  EXPECT_EQ(file.settings->jwt_secret, std::string(48, 'k'));  // without the newline
}

TEST(Settings, DerivesAnAnonKeyFromItsOwnSecret) {
  const int64_t now = 1'800'000'000;
  SettingsParse p =
      parseSettings({"--jwt-secret", std::string(40, 's')}, noEnv, fakeSecretFile, now);
  ASSERT_TRUE(p.settings);
  EXPECT_NE(p.settings->anon_key, kDevelopmentAnonKey);
  JwtCheck check = verifyJwt(p.settings->anon_key, std::string(40, 's'), now);
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(check.claims["role"], "anon");
  EXPECT_GT(check.claims["exp"].get<int64_t>(), now + 9 * 365 * 24 * 3600);
  EXPECT_FALSE(verifyJwt(p.settings->anon_key, kDevelopmentJwtSecret, now).ok());
}

TEST(Settings, TheDataApiLogsInAsAuthenticator) {
  EXPECT_EQ(conninfoForUser("host=/run/pg dbname=kinnest user=postgres", "authenticator"),
            "host=/run/pg dbname=kinnest user=postgres user=authenticator");
  EXPECT_EQ(conninfoForUser("postgresql://owner@db/kinnest", "authenticator"),
            "postgresql://owner@db/kinnest?user=authenticator");
  EXPECT_EQ(conninfoForUser("postgresql://db/kinnest?sslmode=require", "authenticator"),
            "postgresql://db/kinnest?sslmode=require&user=authenticator");
}

class SecretFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kinnest-secret-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
  }
  std::string dir;
};

TEST_F(SecretFiles, ReadsOnlyOwnerOnlyRegularFiles) {
  EXPECT_EQ(readOwnerOnlyFile(write("ok", "secret", 0600)).value(), "secret");
  EXPECT_EQ(readOwnerOnlyFile(write("ro", "secret", 0400)).value(), "secret");
  const auto group = readOwnerOnlyFile(write("group", "secret", 0640));
  EXPECT_FALSE(group);
  EXPECT_NE(group.error().reason.find("other users"), std::string::npos);
  EXPECT_FALSE(readOwnerOnlyFile(write("world", "secret", 0604)));
  const std::string link = dir + "/link";
  ASSERT_EQ(symlink((dir + "/ok").c_str(), link.c_str()), 0);
  EXPECT_FALSE(readOwnerOnlyFile(link));
  EXPECT_FALSE(readOwnerOnlyFile(dir));
  EXPECT_FALSE(readOwnerOnlyFile(dir + "/missing"));
}

TEST_F(SecretFiles, MakesATokenOnceAndKeepsIt) {
  const std::string path = dir + "/outbox-token";
  auto made = ensureOwnerOnlyToken(path);
  ASSERT_TRUE(made) << made.error().reason;
  const std::string first = made.value();
  EXPECT_GE(first.size(), 32u);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ensureOwnerOnlyToken(path).value(), first);
  EXPECT_NE(ensureOwnerOnlyToken(dir + "/other").value(), first);
  chmod(path.c_str(), 0644);
  EXPECT_FALSE(ensureOwnerOnlyToken(path));
  EXPECT_FALSE(ensureOwnerOnlyToken(write("short", "abc\n", 0600)));
}

TEST(Cors, AnswersOnlyTheOriginsThePageRunsFrom) {
  const Settings defaults;
  const std::string site = "https://family.example/app/";
  struct Case {
    const char* origin;
    bool allowed;
  };
  const Case cases[] = {
      {"kinnest://app", true},
      {"http://127.0.0.1:5173", true},
      {"http://localhost:4173", true},
      {"http://[::1]:8080", true},
      {"https://family.example", true},  // the site URL's origin
      {"https://evil.example", false},
      {"http://127.0.0.1.evil.example", false},
      {"https://family.example.evil.example", false},
      {"http://family.example", false},
      {"null", false},
      {"", false},
      {"kinnest://app/index.html", false},  // not an origin
      {"kinnest://app\r\nX-Injected: 1", false},
  };
  for (const auto& c : cases) {
    const CorsHeaders cors = corsFor(c.origin, "", defaults.cors_origins, site);
    EXPECT_EQ(!cors.allow_origin.empty(), c.allowed) << c.origin;
    if (c.allowed) EXPECT_EQ(cors.allow_origin, c.origin);
  }
  EXPECT_NE(corsFor("kinnest://app", "x-custom", defaults.cors_origins, site)
                .allow_headers.find("x-custom"),
            std::string::npos);
  EXPECT_EQ(originOf("https://family.example:8443/app/?x#y"), "https://family.example:8443");
}

TEST(SignInMailLimits, EachLimitHoldsOnItsOwn) {
  SignInMailLimiter limiter({/*interval*/ 60, /*address*/ 3, /*client*/ 5, /*total*/ 8});
  int64_t t = 0;
  // One mail per address per interval.
  EXPECT_EQ(limiter.tryAcquire("a@x", "c1", t).refusal, SignInMailRefusal::kNone);
  EXPECT_EQ(limiter.tryAcquire("a@x", "c2", t + 1000).refusal, SignInMailRefusal::kInterval);
  // Per address per hour, also from other clients once the interval is over.
  EXPECT_EQ(limiter.tryAcquire("a@x", "c2", t += 61'000).refusal, SignInMailRefusal::kNone);
  EXPECT_EQ(limiter.tryAcquire("a@x", "c3", t += 61'000).refusal, SignInMailRefusal::kNone);
  const SignInMailVerdict address = limiter.tryAcquire("a@x", "c4", t += 61'000);
  EXPECT_EQ(address.refusal, SignInMailRefusal::kAddress);
  EXPECT_GT(address.wait_ms, 0);
  // Per client: c1 has one mail; four more distinct addresses reach its limit.
  for (const char* to : {"b@x", "c@x", "d@x", "e@x"}) {
    EXPECT_EQ(limiter.tryAcquire(to, "c1", t).refusal, SignInMailRefusal::kNone) << to;
  }
  EXPECT_EQ(limiter.tryAcquire("f@x", "c1", t).refusal, SignInMailRefusal::kClient);
  // In all: 3 + 4 sent; one more from anywhere, then none.
  EXPECT_EQ(limiter.tryAcquire("g@x", "c9", t).refusal, SignInMailRefusal::kNone);
  EXPECT_EQ(limiter.tryAcquire("h@x", "c10", t).refusal, SignInMailRefusal::kTotal);
  // A refused mail is not counted: an hour after the first ones everything is open again.
  EXPECT_EQ(limiter.tryAcquire("h@x", "c10", t + 3600 * 1000).refusal, SignInMailRefusal::kNone);
}

TEST(SignInMailLimits, ClientKeys) {
  EXPECT_EQ(clientLimitKey("203.0.113.9"), "203.0.113.9");
  EXPECT_EQ(clientLimitKey("2001:db8:1:2:3:4:5:6"), "2001:0db8:0001:0002::/64");
  EXPECT_EQ(clientLimitKey("2001:db8:1:2::7"), clientLimitKey("2001:db8:1:2:ffff::1"));
  EXPECT_NE(clientLimitKey("2001:db8:1:2::7"), clientLimitKey("2001:db8:1:3::7"));
  EXPECT_EQ(clientLimitKey("::ffff:192.0.2.1"), "192.0.2.1");
  EXPECT_EQ(clientLimitKey("::1"), "0000:0000:0000:0000::/64");
}

TEST(OutboxBound, DropsTheOldestButKeepsCodesThatStillWork) {
  const int64_t hour = 3600 * 1000;
  const int64_t now = 10 * hour;
  // index: 0 old sign-in (superseded by 3), 1 invite, 2 sign-in to b (pending), 3 sign-in to a
  // (pending), 4 sign-in to c too old to be pending, 5 new invite.
  const std::vector<OutboxEntry> entries = {
      {true, "a", 100, now - 50 * 60 * 1000},   {false, "x", 100, now - 40 * 60 * 1000},
      {true, "b", 100, now - 30 * 60 * 1000},   {true, "a", 100, now - 20 * 60 * 1000},
      {true, "c", 100, now - 2 * hour},         {false, "y", 100, now}};
  struct Case {
    size_t max_bytes;
    std::vector<size_t> dropped;
  };
  const Case cases[] = {
      {600, {}},
      {500, {0}},
      {300, {0, 1, 4}},
      {200, {0, 1, 4, 5}},    // pending codes outlast newer mail of other kinds
      {100, {0, 1, 2, 4, 5}},  // nothing else left: the oldest pending code goes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outboxOverflow(entries, c.max_bytes, now, hour), c.dropped) << c.max_bytes;
  }
}

}  // namespace
}  // namespace kinnest

#include "caller.h"

#include <gtest/gtest.h>

#include "jwt.h"

namespace kinnest {
namespace {

constexpr int64_t kNow = 1'800'000'000;

HttpRequest withKeys(const std::optional<std::string>& apikey,
                     const std::optional<std::string>& bearer) {
  HttpRequest req;
  if (apikey) req.headers["apikey"] = *apikey;
  if (bearer) req.headers["authorization"] = "Bearer " + *bearer;
  return req;
}

struct CallerCase {
  const char* name;
  std::optional<nlohmann::json> apikey_claims;  // nothing: no apikey header
  std::optional<nlohmann::json> bearer_claims;  // nothing: no Authorization header
  std::optional<std::string> role;              // nothing: refused with `problem`
  CallerProblem problem = CallerProblem::kBadToken;
};

class IdentifyCaller : public ::testing::TestWithParam<CallerCase> {};

TEST_P(IdentifyCaller, Case) {
  const Settings settings;
  const CallerCase& c = GetParam();
  auto sign = [&](const std::optional<nlohmann::json>& claims) -> std::optional<std::string> {
    if (!claims) return std::nullopt;
    return signJwt(*claims, settings.jwt_secret);
  };
  CallerCheck check = CallerCheck{};
  ASSERT_NO_THROW(check = identifyCaller(withKeys(sign(c.apikey_claims), sign(c.bearer_claims)),
                                         settings, kNow))
      << c.name;
  if (c.role) {
    ASSERT_TRUE(check.caller) << c.name;
    EXPECT_EQ(check.caller->role, *c.role) << c.name;
  } else {
    EXPECT_FALSE(check.caller) << c.name;
    EXPECT_EQ(check.problem, c.problem) << c.name;
  }
}

const nlohmann::json kAnon = {{"role", "anon"}, {"exp", kNow + 3600 * 24 * 365}};
const nlohmann::json kUser = {
    {"role", "authenticated"}, {"sub", "u1"}, {"session_id", "s1"}, {"exp", kNow + 3600}};

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentifyCaller,
    ::testing::Values(
        CallerCase{"anon key alone", kAnon, std::nullopt, "anon"},
        CallerCase{"a signed-in user", kAnon, kUser, "authenticated"},
        CallerCase{"no API key", std::nullopt, kUser, std::nullopt, CallerProblem::kNoApiKey},
        CallerCase{"a user token as API key", kUser, std::nullopt, std::nullopt,
                   CallerProblem::kBadApiKey},
        CallerCase{"a role this API does not serve", kAnon,
                   nlohmann::json{{"role", "postgres"}, {"exp", kNow + 60}}, std::nullopt,
                   CallerProblem::kBadRole},
        CallerCase{"a role that is not text", kAnon, nlohmann::json{{"role", 5}, {"exp", kNow + 60}},
                   std::nullopt, CallerProblem::kBadRole},
        CallerCase{"a user without sub", kAnon,
                   nlohmann::json{{"role", "authenticated"}, {"session_id", "s1"}, {"exp", kNow + 60}},
                   std::nullopt, CallerProblem::kBadToken},
        CallerCase{"a sub that is not text", kAnon,
                   nlohmann::json{{"role", "authenticated"},
                                  {"sub", {{"id", 1}}},
                                  {"session_id", "s1"},
                                  {"exp", kNow + 60}},
                   std::nullopt, CallerProblem::kBadToken},
        CallerCase{"a user token without a session", kAnon,
                   nlohmann::json{{"role", "authenticated"}, {"sub", "u1"}, {"exp", kNow + 60}},
                   std::nullopt, CallerProblem::kBadToken},
        CallerCase{"a user token without exp", kAnon,
                   nlohmann::json{{"role", "authenticated"}, {"sub", "u1"}, {"session_id", "s1"}},
                   std::nullopt, CallerProblem::kBadToken},
        CallerCase{"a service_role token without exp", kAnon,
                   nlohmann::json{{"role", "service_role"}}, std::nullopt,
                   CallerProblem::kBadToken},
        CallerCase{"an API key without exp", nlohmann::json{{"role", "anon"}}, std::nullopt,
                   std::nullopt, CallerProblem::kBadApiKey},
        CallerCase{"a user token valid for a day", kAnon,
                   nlohmann::json{{"role", "authenticated"},
                                  {"sub", "u1"},
                                  {"session_id", "s1"},
                                  {"exp", kNow + 24 * 3600}},
                   std::nullopt, CallerProblem::kBadToken},
        CallerCase{"a service_role token valid for a century", kAnon,
                   nlohmann::json{{"role", "service_role"}, {"exp", kNow + int64_t{100} * 365 * 24 * 3600}},
                   std::nullopt, CallerProblem::kBadToken},
        CallerCase{"a user token a little past its lifetime (clock difference)", kAnon,
                   nlohmann::json{{"role", "authenticated"},
                                  {"sub", "u1"},
                                  {"session_id", "s1"},
                                  {"exp", kNow + 3600 + 30}},
                   "authenticated"},
        CallerCase{"a service_role key valid for ten years", kAnon,
                   nlohmann::json{{"role", "service_role"}, {"exp", kNow + int64_t{10} * 365 * 24 * 3600}},
                   "service_role"},
        CallerCase{"an expired user token", kAnon,
                   nlohmann::json{{"role", "authenticated"}, {"sub", "u1"}, {"exp", kNow - 1}},
                   std::nullopt, CallerProblem::kExpiredToken}),
    [](const ::testing::TestParamInfo<CallerCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

constexpr const char* kPublishable = "sb_publishable_k1nnest-family-project";

TEST(IdentifyCaller, PublishableKeyStandsForTheAnonRole) {
  Settings settings;
  settings.publishable_keys = {kPublishable};
  const std::string user = signJwt(kUser, settings.jwt_secret);
  struct Case {
    const char* name;
    std::optional<std::string> apikey, bearer, role;
    CallerProblem problem = CallerProblem::kBadToken;
  };
  const Case cases[] = {
      {"publishable key alone", kPublishable, std::nullopt, "anon"},
      {"publishable key forwarded as bearer", kPublishable, kPublishable, "anon"},
      {"publishable key with a user token", kPublishable, user, "authenticated"},
      {"a publishable key this server does not know", "sb_publishable_someone-elses-project",
       std::nullopt, std::nullopt, CallerProblem::kBadApiKey},
      {"a known key's prefix", "sb_publishable_k1nnest", std::nullopt, std::nullopt,
       CallerProblem::kBadApiKey},
  };
  for (const Case& c : cases) {
    CallerCheck check = identifyCaller(withKeys(c.apikey, c.bearer), settings, kNow);
    if (c.role) {
      ASSERT_TRUE(check.caller) << c.name;
      EXPECT_EQ(check.caller->role, *c.role) << c.name;
    } else {
      EXPECT_FALSE(check.caller) << c.name;
      EXPECT_EQ(check.problem, c.problem) << c.name;
    }
  }
  // Without configured publishable keys, one is just a bad key.
  EXPECT_FALSE(identifyCaller(withKeys(kPublishable, std::nullopt), Settings{}, kNow).caller);
}

TEST(PublishableKeyForm, TakesOnlyTheServicesShape) {
  EXPECT_TRUE(isPublishableKeyForm(kPublishable));
  EXPECT_TRUE(isPublishableKeyForm("sb_publishable_0123456789abcdef"));
  for (const char* bad : {"", "sb_publishable_", "sb_publishable_short",
                          "sb_secret_0123456789abcdef", "sb_publishable_0123456789abcdef ",
                          "sb_publishable_0123456789abc.def", "eyJhbGciOiJIUzI1NiJ9.e30.x"}) {
    EXPECT_FALSE(isPublishableKeyForm(bad)) << bad;
  }
}

}  // namespace
}  // namespace kinnest

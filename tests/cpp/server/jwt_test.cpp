/*
 * Holds verifyJwt, signJwt, the base64url and hashing helpers and the VerifiedTokens store to
 * fixed tokens and times. The clock is never read here: each check is handed its time, so results
 * don't depend on the day they run. The refusal table cuts several of its tokens out of one good
 * token, so that such a case differs from it in a single part. VerifiedTokens is then compared
 * with whatever verifyJwt answers for the same token, secret and time, which makes verifyJwt the
 * reference for both.
 */
#include "jwt.h"

#include <gtest/gtest.h>

#include "crypto.h"

namespace kinnest {
namespace {

constexpr const char* kSecret = "super-secret-jwt-token-with-at-least-32-characters-long";
// Time claims below are written as offsets in seconds from this value.
constexpr int64_t kNow = 1'800'000'000;

// The token is a literal and not the result of signJwt. A mistake that signing and checking had in
// common would pass the round trip below but fail here.
TEST(Jwt, VerifiesTheHostedPlatformsPublicAnonKey) {
  const char* anon =
      "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
      "eyJpc3MiOiJzdXBhYmFzZS1kZW1vIiwicm9sZSI6ImFub24iLCJleHAi"
      "OjE5ODM4MTI5OTZ9.CRXP1A7WOeoJeXxjNni43kdQwgnWNReilDMblYTn_I0";
  JwtCheck check = verifyJwt(anon, kSecret, kNow);
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(check.claims["role"], "anon");
  EXPECT_EQ(check.claims["iss"], "supabase-demo");
}

TEST(Jwt, SignedClaimsComeBackUnchanged) {
  nlohmann::json claims = {
      {"sub", "u1"}, {"role", "authenticated"}, {"exp", kNow + 60}, {"email", "ada@example.com"}};
  JwtCheck check = verifyJwt(signJwt(claims, kSecret), kSecret, kNow);
  ASSERT_TRUE(check.ok());
  EXPECT_EQ(check.claims, claims);
}

// Swaps one dot-separated part and leaves the others byte for byte: "a.b.c" with index 1 and "X"
// gives "a.X.c". The signature is not made again, so it no longer fits the new text. The token
// must hold two dots, as the positions found are used unchecked.
std::string replacePart(const std::string& token, int index, const std::string& replacement) {
  size_t first = token.find('.');
  size_t second = token.find('.', first + 1);
  if (index == 0) return replacement + token.substr(first);
  if (index == 1) return token.substr(0, first + 1) + replacement + token.substr(second);
  return token.substr(0, second + 1) + replacement;
}

struct BadToken {
  const char* name;
  std::string token;
  JwtStatus expected;
};

class JwtRefuses : public ::testing::TestWithParam<BadToken> {};

TEST_P(JwtRefuses, Token) {
  EXPECT_EQ(verifyJwt(GetParam().token, kSecret, kNow).status, GetParam().expected)
      << GetParam().name;
}

// Carries neither exp nor nbf, so time alone never turns it or its variants away.
const std::string kGood = signJwt({{"sub", "u1"}, {"role", "authenticated"}}, kSecret);

// The expected statuses also fix the order of the checks. The swapped headers and the "[1]"
// payload break the signature too, yet must be answered as kUnsupportedAlgorithm and kMalformed,
// so both are noticed before the signature is judged. A token whose exp equals the current time
// has already expired.
INSTANTIATE_TEST_SUITE_P(
    Cases, JwtRefuses,
    ::testing::Values(
        BadToken{"expired", signJwt({{"exp", kNow - 1}}, kSecret), JwtStatus::kExpired},
        BadToken{"expiring now", signJwt({{"exp", kNow}}, kSecret), JwtStatus::kExpired},
        BadToken{"not yet valid", signJwt({{"nbf", kNow + 10}}, kSecret), JwtStatus::kNotYetValid},
        BadToken{"other secret",
                 signJwt({{"role", "service_role"}}, "x-other-secret-of-32-characters-x"),
                 JwtStatus::kBadSignature},
        BadToken{"payload swapped",
                 replacePart(kGood, 1, base64UrlEncode(R"({"sub":"u1","role":"service_role"})")),
                 JwtStatus::kBadSignature},
        BadToken{"alg none", replacePart(kGood, 0, base64UrlEncode(R"({"alg":"none"})")),
                 JwtStatus::kUnsupportedAlgorithm},
        BadToken{"alg RS256", replacePart(kGood, 0, base64UrlEncode(R"({"alg":"RS256"})")),
                 JwtStatus::kUnsupportedAlgorithm},
        BadToken{"two parts", "abc.def", JwtStatus::kMalformed},
        BadToken{"four parts", kGood + ".x", JwtStatus::kMalformed},
        BadToken{"not base64", "a*b.c.d", JwtStatus::kMalformed},
        BadToken{"payload not an object", replacePart(kGood, 1, base64UrlEncode("[1]")),
                 JwtStatus::kMalformed},
        BadToken{"empty", "", JwtStatus::kMalformed}),
    [](const auto& info) {
      // Test names in GoogleTest may hold only letters, digits and underscores: "not yet valid"
      // becomes "not_yet_valid". Two cases must not end up with the same name.
      std::string n = info.param.name;
      for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST(Base64Url, RoundTripsEveryLength) {
  std::string bytes;
  // Lengths 0 to 39 cover each remainder modulo 3, where the encoded end differs.
  for (int i = 0; i < 40; ++i) {
    std::string decoded;
    ASSERT_TRUE(base64UrlDecode(base64UrlEncode(bytes), decoded));
    EXPECT_EQ(decoded, bytes);
    bytes.push_back(static_cast<char>(i * 37));
  }
}

TEST(Crypto, Sha256AndConstantTimeEquals) {
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(constantTimeEquals("same", "same"));
  EXPECT_FALSE(constantTimeEquals("same", "Same"));
  EXPECT_FALSE(constantTimeEquals("same", "same!"));
}

}  // namespace
}  // namespace kinnest

namespace kinnest {
namespace {

// Every token of the table above and good ones, checked through the remembered tokens at times
// before, at and after their time claims: always verifyJwt's answer, the first time and later.
TEST(VerifiedTokens, AnswerAsVerifyJwtEveryTime) {
  std::vector<std::string> tokens = {
      kGood,
      signJwt({{"sub", "u1"}, {"role", "authenticated"}, {"exp", kNow + 60}}, kSecret),
      signJwt({{"role", "anon"}, {"nbf", kNow + 10}, {"exp", kNow + 100}}, kSecret),
      signJwt({{"exp", kNow - 1}}, kSecret),
      signJwt({{"exp", "soon"}}, kSecret),
      signJwt({{"role", "service_role"}}, "x-other-secret-of-32-characters-x"),
      replacePart(kGood, 1, base64UrlEncode(R"({"sub":"u1","role":"service_role"})")),
      replacePart(kGood, 0, base64UrlEncode(R"({"alg":"none"})")),
      "abc.def",
      "",
  };
  // The last entry goes back to kNow: a token seen as expired at a later time must be good again
  // at an earlier one, so a remembered answer can't include the verdict on time.
  const int64_t times[] = {kNow, kNow + 9, kNow + 10, kNow + 59, kNow + 60, kNow + 100, kNow};
  VerifiedTokens remembered;
  for (int round = 0; round < 2; ++round) {
    for (int64_t now : times) {
      for (const std::string& token : tokens) {
        const JwtCheck expected = verifyJwt(token, kSecret, now);
        const JwtCheck got = remembered.verify(token, kSecret, now);
        EXPECT_EQ(got.status, expected.status) << token << " at " << now - kNow;
        EXPECT_EQ(got.claims, expected.claims) << token << " at " << now - kNow;
      }
    }
  }
  // Only the five tokens with a good signature are remembered, expired or not.
  EXPECT_EQ(remembered.size(), 5u);
}

TEST(VerifiedTokens, ATokenRememberedUnderOneSecretIsRefusedUnderAnother) {
  VerifiedTokens remembered;
  ASSERT_TRUE(remembered.verify(kGood, kSecret, kNow).ok());
  // The same token was just remembered as good, so the secret has to count in the lookup.
  EXPECT_EQ(remembered.verify(kGood, "x-other-secret-of-32-characters-x", kNow).status,
            JwtStatus::kBadSignature);
  EXPECT_TRUE(remembered.verify(kGood, kSecret, kNow).ok());
}

TEST(VerifiedTokens, ForgetsAllWhenFullAndStillAnswersRightly) {
  VerifiedTokens remembered(3);
  for (int i = 0; i < 7; ++i) {
    const std::string token = signJwt({{"sub", "u" + std::to_string(i)}}, kSecret);
    const JwtCheck check = remembered.verify(token, kSecret, kNow);
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(check.claims["sub"], "u" + std::to_string(i));
    EXPECT_LE(remembered.size(), 3u);
  }
  // Shares its sub with the second token of the loop but also has a role, so it is another token
  // text.
  EXPECT_EQ(remembered.verify(kGood, kSecret, kNow).claims["sub"], "u1");
}

}  // namespace
}  // namespace kinnest

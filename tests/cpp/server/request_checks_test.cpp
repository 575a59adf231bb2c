/*
 * Checks two tests applied to a request's raw text before it is used: that repeated content
 * lengths agree, and that a query decodes to valid UTF-8 without a NUL.
 */
#include "request_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace kinnest {
namespace {

TEST(RequestChecks, ContentLengthsMustAgree) {
  for (const char* ok : {"0", "42", "42, 42", "42,42", " 7 "}) {
    EXPECT_TRUE(contentLengthConsistent(ok)) << ok;
  }
  // An empty list entry is refused like a sign, a prefix or an inner space. The last number has 19
  // digits and would still fit a signed 64-bit integer, so it is refused by a tighter limit than
  // overflow.
  for (const char* bad : {"", "42, 7", "7, 42", "-1", "4 2", "0x10", "42,", ",42",
                          "1234567890123456789"}) {
    EXPECT_FALSE(contentLengthConsistent(bad)) << bad;
  }
}

TEST(RequestChecks, QueryTextIsPercentEncodedUtf8) {
  struct Case {
    const char* raw;
    bool valid;
  };
  // The decoded bytes are judged: %C3%BC gives C3 BC, which is U+00FC.
  const Case cases[] = {
      {"select=*&name=eq.Lovelace", true},
      {"name=eq.M%C3%BCller", true},                 // ü
      {"name=eq.%F0%9F%8F%A0", true},                // 🏠
      {"name=eq.caf%C3%A9+au+lait", true},
      {"", true},
      {"name=eq.%C3%28", false},                     // a lead byte without its continuation
      {"name=eq.%C3", false},                        // cut short
      {"name=eq.%E2%82", false},
      {"name=eq.%C0%AF", false},                     // overlong '/'
      {"name=eq.%ED%A0%80", false},                  // a surrogate
      {"name=eq.%F4%90%80%80", false},               // past U+10FFFF
      {"name=eq.%FF", false},
      {"name=eq.a%00b", false},                      // NUL
      {"name=eq.%ZZ", false},
      {"name=eq.%4", false},
      {"name=eq.%", false},
      {"name=eq.\xC3\xBC", true},                    // UTF-8 typed as it is
      {"name=eq.\xC3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(validPercentEncodedUtf8(c.raw), c.valid) << c.raw;
}

}  // namespace
}  // namespace kinnest

// The household server returns its errors as values, in one form.
#include <gtest/gtest.h>

#include <string>

#include "result.h"
#include "rest_query.h"

namespace kinnest {
namespace {


TEST(ServerResult, ParsesReturnTheirErrorsAsValues) {
  QueryParse failed = RestError{400, "PGRST100", "bad", ""};
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, "PGRST100");
  Result<Done, std::string> done = Done{};
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace kinnest

#include "engine_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kinnest {
namespace {

TEST(EngineOptionsTest, TheWebProcessStartsWithoutTheFtlTier) {
  unsetenv("JSC_useFTLJIT");
  set_web_engine_options();
  const char* value = std::getenv("JSC_useFTLJIT");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value), "false");
}

TEST(EngineOptionsTest, AValueAlreadySetIsKept) {
  setenv("JSC_useFTLJIT", "true", 1);
  set_web_engine_options();
  EXPECT_EQ(std::string(std::getenv("JSC_useFTLJIT")), "true");
  unsetenv("JSC_useFTLJIT");
}

}  // namespace
}  // namespace kinnest

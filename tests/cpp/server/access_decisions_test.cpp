#include "access_decisions.h"

#include <gtest/gtest.h>

namespace kinnest {
namespace {

using Key = AccessDecisions::Key;

TEST(AccessDecisions, KeepsADecisionForItsSubscriptionCallerAndRow) {
  AccessDecisions decisions;
  const Key ben{7, 1, "public.household_state\nh1"};
  decisions.remember(ben, true, 0);
  decisions.remember({8, 2, "public.household_state\nh1"}, false, 0);
  EXPECT_EQ(decisions.find(ben, 0), true);
  EXPECT_EQ(decisions.find({8, 2, "public.household_state\nh1"}, 0), false);
  // Another subscription, the same subscription with a new token, another row: not decided.
  for (const Key& other : {Key{9, 1, ben.row}, Key{7, 2, ben.row}, Key{7, 1, "public.household_state\nh2"}}) {
    EXPECT_EQ(decisions.find(other, 0), std::nullopt) << other.binding_id << " " << other.caller_stamp;
  }
}

TEST(AccessDecisions, ForgetsEverythingWhenTheAccessRulesInputsChange) {
  AccessDecisions decisions;
  const Key key{1, 1, "public.household_state\nh1"};
  decisions.remember(key, true, 3);
  EXPECT_EQ(decisions.find(key, 4), std::nullopt);
  EXPECT_EQ(decisions.size(), 0u);
  decisions.remember(key, false, 4);
  EXPECT_EQ(decisions.find(key, 4), false);
}

TEST(AccessDecisions, StaysBoundedAsSubscriptionsComeAndGo) {
  AccessDecisions decisions;
  for (int64_t id = 0; id < static_cast<int64_t>(AccessDecisions::kMaxKept) + 10; ++id) {
    decisions.remember({id, 1, "public.household_state\nh1"}, true, 0);
  }
  EXPECT_LE(decisions.size(), AccessDecisions::kMaxKept);
  EXPECT_EQ(decisions.find({static_cast<int64_t>(AccessDecisions::kMaxKept) + 9, 1, "public.household_state\nh1"}, 0),
            true);
}

}  // namespace
}  // namespace kinnest

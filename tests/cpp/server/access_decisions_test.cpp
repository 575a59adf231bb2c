#include "access_decisions.h"

#include <gtest/gtest.h>

namespace kinnest {
namespace {

using Key = AccessDecisions::Key;
using State = AccessDecisions::State;

const auto kAllAlive = [](int64_t) { return true; };

// Asks for `key` and answers it at the current epoch.
void decide(AccessDecisions& decisions, const Key& key, bool readable) {
  ASSERT_TRUE(decisions.ask(key));
  ASSERT_TRUE(decisions.settle(key, readable, decisions.epoch()));
}

TEST(AccessDecisions, KeepsADecisionForItsSubscriptionCallerAndRow) {
  AccessDecisions decisions;
  const Key ben{7, 1, "public.household_state\nh1"};
  decide(decisions, ben, true);
  decide(decisions, {8, 2, "public.household_state\nh1"}, false);
  EXPECT_EQ(decisions.state(ben), State::kReadable);
  EXPECT_EQ(decisions.state({8, 2, "public.household_state\nh1"}), State::kHidden);
  // Another subscription, the same subscription with a new token, another row: not decided.
  for (const Key& other : {Key{9, 1, ben.row}, Key{7, 2, ben.row}, Key{7, 1, "public.household_state\nh2"}}) {
    EXPECT_EQ(decisions.state(other), State::kUnknown) << other.binding_id << " " << other.caller_stamp;
  }
  // A decided key is not asked again.
  EXPECT_FALSE(decisions.ask(ben));
}

TEST(AccessDecisions, AsksAKeyOnceUntilItIsAnswered) {
  AccessDecisions decisions;
  const Key key{1, 1, "public.household_state\nh1"};
  EXPECT_TRUE(decisions.ask(key));
  EXPECT_EQ(decisions.state(key), State::kPending);
  EXPECT_FALSE(decisions.ask(key));
  // No verdict (the row was not seen, the question failed): unknown again, asked with the next change.
  EXPECT_TRUE(decisions.settle(key, std::nullopt, decisions.epoch()));
  EXPECT_EQ(decisions.state(key), State::kUnknown);
  EXPECT_TRUE(decisions.ask(key));
}

TEST(AccessDecisions, DecidesEverythingAgainWhenTheAccessRulesInputsChange) {
  AccessDecisions decisions;
  const Key ben{1, 1, "public.household_state\nh1"};
  const Key eve{2, 1, "public.household_state\nh1"};
  const Key gone{3, 1, "public.household_state\nh1"};
  const Key asked{4, 1, "public.household_state\nh1"};
  decide(decisions, ben, true);
  decide(decisions, eve, false);
  decide(decisions, gone, true);
  ASSERT_TRUE(decisions.ask(asked));
  const uint64_t before = decisions.epoch();

  std::vector<Key> again = decisions.invalidate([](int64_t binding) { return binding != 3 && binding != 4; });
  // The living subscriptions' decisions and the question still open are asked again; the
  // decision of a subscription that has gone is forgotten.
  EXPECT_EQ(again, (std::vector<Key>{ben, eve, asked}));
  for (const Key& k : again) EXPECT_EQ(decisions.state(k), State::kPending);
  EXPECT_EQ(decisions.state(gone), State::kUnknown);

  // An answer to the question asked before the change is not taken; the one asked after is.
  EXPECT_FALSE(decisions.settle(ben, true, before));
  EXPECT_EQ(decisions.state(ben), State::kPending);
  EXPECT_TRUE(decisions.settle(ben, false, decisions.epoch()));
  EXPECT_EQ(decisions.state(ben), State::kHidden);
  // Nor is an answer to a question nobody asked.
  EXPECT_FALSE(decisions.settle({5, 1, ben.row}, true, decisions.epoch()));
  EXPECT_EQ(decisions.state({5, 1, ben.row}), State::kUnknown);
}

TEST(AccessDecisions, StaysBoundedAsSubscriptionsComeAndGo) {
  AccessDecisions decisions;
  const auto n = static_cast<int64_t>(AccessDecisions::kMaxKept) + 10;
  for (int64_t id = 0; id < n; ++id) decide(decisions, {id, 1, "public.household_state\nh1"}, true);
  const Key open{n, 1, "public.household_state\nh1"};
  ASSERT_TRUE(decisions.ask(open));
  // Those of gone subscriptions go first.
  decisions.prune([&](int64_t binding) { return binding >= n - 5; });
  EXPECT_EQ(decisions.size(), 6u);
  EXPECT_EQ(decisions.state({n - 1, 1, "public.household_state\nh1"}), State::kReadable);
  EXPECT_EQ(decisions.state({0, 1, "public.household_state\nh1"}), State::kUnknown);
  // Still too many: every decision goes, the open question stays.
  for (int64_t id = 0; id < n; ++id) {
    if (decisions.state({id, 1, "public.household_state\nh1"}) == State::kUnknown) {
      decide(decisions, {id, 1, "public.household_state\nh1"}, true);
    }
  }
  decisions.prune(kAllAlive);
  EXPECT_EQ(decisions.size(), 1u);
  EXPECT_EQ(decisions.state(open), State::kPending);
}

}  // namespace
}  // namespace kinnest

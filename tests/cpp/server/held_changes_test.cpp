#include "held_changes.h"

#include <gtest/gtest.h>

namespace kinnest {
namespace {

using Verdict = HeldChanges::Verdict;
using Key = AccessDecisions::Key;

Key rowKey(int64_t binding) { return {binding, 1, "public.household_state\nh1"}; }

HeldChanges::Candidate candidate(int64_t binding, Verdict verdict) {
  return {binding, rowKey(binding), verdict};
}

std::shared_ptr<const std::string> change(const std::string& text) {
  return std::make_shared<const std::string>(text);
}

// What was released, as "connection topic change ids".
std::vector<std::string> released(HeldChanges& held) {
  std::vector<std::string> out;
  for (const auto& r : held.takeReady()) {
    std::string line = std::to_string(r.connection) + " " + r.topic + " " + *r.change;
    for (int64_t id : r.binding_ids) line += " " + std::to_string(id);
    out.push_back(line);
  }
  return out;
}

TEST(HeldChanges, SendsADecidedChangeAtOnceToTheBindingsThatMayReadIt) {
  HeldChanges held;
  held.add(1, "t", 0, change("c1"), {candidate(10, Verdict::kReadable), candidate(11, Verdict::kHidden)}, 0);
  held.add(2, "t", 0, change("c1"), {candidate(20, Verdict::kHidden)}, 0);
  EXPECT_EQ(released(held), (std::vector<std::string>{"1 t c1 10"}));
  EXPECT_EQ(held.held(), 0u);
}

TEST(HeldChanges, AChangeRacingItsDecisionWaitsAndIsSentOnceWhenReadable) {
  struct Case {
    const char* name;
    bool readable;
    std::vector<std::string> sent;
  };
  for (const Case& c : {Case{"allowed", true, {"1 t c1 10", "1 t c2 10"}}, Case{"refused", false, {}}}) {
    HeldChanges held;
    held.add(1, "t", 0, change("c1"), {candidate(10, Verdict::kWaiting)}, 0);
    held.add(1, "t", 0, change("c2"), {candidate(10, Verdict::kWaiting)}, 0);
    EXPECT_TRUE(released(held).empty()) << c.name;
    EXPECT_EQ(held.held(), 2u) << c.name;
    // The answer for another subscription releases nothing.
    held.settle(rowKey(11), true, 0);
    EXPECT_TRUE(released(held).empty()) << c.name;
    held.settle(rowKey(10), c.readable, 0);
    EXPECT_EQ(released(held), c.sent) << c.name;
    EXPECT_EQ(held.held(), 0u) << c.name;
    EXPECT_TRUE(released(held).empty()) << c.name;
  }
}

TEST(HeldChanges, KeepsEachChannelsOrderWhileOthersGoAhead) {
  HeldChanges held;
  held.add(1, "t", 0, change("c1"), {candidate(10, Verdict::kWaiting)}, 0);
  // Decided, but behind c1 on the same channel: it waits for c1.
  held.add(1, "t", 0, change("c2"), {candidate(12, Verdict::kReadable)}, 0);
  // Another topic of the same socket and another socket do not wait.
  held.add(1, "u", 0, change("c2"), {candidate(13, Verdict::kReadable)}, 0);
  held.add(2, "t", 0, change("c2"), {candidate(20, Verdict::kReadable)}, 0);
  EXPECT_EQ(released(held), (std::vector<std::string>{"1 u c2 13", "2 t c2 20"}));
  held.settle(rowKey(10), false, 0);
  // c1 is dropped (nobody may read it), c2 follows.
  EXPECT_EQ(released(held), (std::vector<std::string>{"1 t c2 12"}));
}

TEST(HeldChanges, AChangeForSeveralBindingsOfAChannelWaitsForAllOfThem) {
  HeldChanges held;
  held.add(1, "t", 0, change("c1"),
           {candidate(10, Verdict::kWaiting), candidate(11, Verdict::kWaiting), candidate(12, Verdict::kReadable)}, 0);
  held.settle(rowKey(10), true, 0);
  EXPECT_TRUE(released(held).empty());
  held.settle(rowKey(11), false, 0);
  EXPECT_EQ(released(held), (std::vector<std::string>{"1 t c1 10 12"}));
}

TEST(HeldChanges, AChangeTakesOnlyAnAnswerAskedAfterTheAccessChangesItCameAfter) {
  HeldChanges held;
  // c1 came before the access rules' inputs changed (epoch 1), c2 after (epoch 2).
  held.add(1, "t", 0, change("c1"), {candidate(10, Verdict::kWaiting)}, 1);
  held.add(2, "t", 0, change("c2"), {candidate(20, Verdict::kWaiting)}, 2);
  // Answers asked before the change: c1 may take them, c2 may not.
  held.settle(HeldChanges::Verdicts{{rowKey(10), {true, 1}}, {rowKey(20), {true, 1}}});
  EXPECT_EQ(released(held), (std::vector<std::string>{"1 t c1 10"}));
  EXPECT_EQ(held.held(), 1u);
  // Asked after it, the answer counts for c2.
  held.settle(rowKey(20), false, 2);
  EXPECT_TRUE(released(held).empty());
  EXPECT_EQ(held.held(), 0u);
  // A later answer counts for an earlier change too.
  held.add(3, "t", 0, change("c3"), {candidate(30, Verdict::kWaiting)}, 2);
  held.settle(rowKey(30), true, 5);
  EXPECT_EQ(released(held), (std::vector<std::string>{"3 t c3 30"}));
}

}  // namespace
}  // namespace kinnest

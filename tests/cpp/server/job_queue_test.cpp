#include "job_queue.h"

#include <gtest/gtest.h>

namespace kinnest {
namespace {

// The names of the jobs take() answers until it answers none.
std::vector<std::string> takeAll(JobQueue<std::string>& queue, std::vector<std::string>* callers = nullptr) {
  std::vector<std::string> out;
  while (auto taken = queue.take()) {
    out.push_back(taken->job);
    if (callers) callers->push_back(taken->caller);
  }
  return out;
}

using Names = std::vector<std::string>;

TEST(JobQueue, WithoutALimitJobsRunInTheOrderTheyCame) {
  JobQueue<std::string> queue(0);
  for (const char* name : {"a1", "a2", "b1", "a3"}) queue.push(name, std::string(1, name[0]), 0);
  EXPECT_TRUE(queue.runnable());
  EXPECT_EQ(takeAll(queue), (Names{"a1", "a2", "b1", "a3"}));
  EXPECT_TRUE(queue.empty());
  EXPECT_FALSE(queue.runnable());
}

TEST(JobQueue, OneCallersJobsBeyondTheLimitWaitWhileOthersRun) {
  JobQueue<std::string> queue(2);
  for (const char* name : {"a1", "a2", "a3", "b1", "a4", "b2", "b3", "-1"}) {
    queue.push(name, name[0] == '-' ? "" : std::string(1, name[0]), 0);
  }
  std::vector<std::string> callers;
  // a3 and a4 wait for a's running jobs, b3 for b's; a job of no caller is never held back.
  EXPECT_EQ(takeAll(queue, &callers), (Names{"a1", "a2", "b1", "b2", "-1"}));
  EXPECT_EQ(callers, (Names{"a", "a", "b", "b", ""}));
  EXPECT_FALSE(queue.runnable());
  EXPECT_FALSE(queue.empty());

  queue.finished("");  // the job of no caller
  EXPECT_FALSE(queue.runnable());
  queue.finished("b");
  EXPECT_EQ(takeAll(queue), (Names{"b3"}));
  queue.finished("a");
  EXPECT_EQ(takeAll(queue), (Names{"a3"}));
  queue.finished("a");
  queue.finished("a");
  EXPECT_EQ(takeAll(queue), (Names{"a4"}));
  EXPECT_TRUE(queue.empty());
  // A caller with nothing running is neither held back by what it ran before nor let run more
  // for having been told finished once too often.
  queue.finished("a");
  queue.finished("b");
  queue.finished("b");
  queue.finished("c");
  for (const char* name : {"a5", "a6", "a7", "c1"}) queue.push(name, std::string(1, name[0]), 0);
  EXPECT_EQ(takeAll(queue), (Names{"a5", "a6", "c1"}));
}

TEST(JobQueue, JobsThatWaitedTooLongExpireOldestFirstHeldOrNot) {
  JobQueue<std::string> queue(1);
  queue.push("a1", "a", 100);
  queue.push("a2", "a", 200);
  queue.push("b1", "b", 300);
  queue.push("a3", "a", 400);
  ASSERT_EQ(takeAll(queue), (Names{"a1", "b1"}));
  // a2 (held back) and then nothing past it younger than the limit.
  EXPECT_EQ(queue.expire(1'250, 1'000), (Names{"a2"}));
  EXPECT_EQ(queue.expire(1'250, 1'000), Names{});
  EXPECT_EQ(queue.expire(1'401, 1'000), (Names{"a3"}));
  EXPECT_TRUE(queue.empty());
  // Expired jobs never ran: a's running job still holds the next one back until it finishes.
  queue.push("a4", "a", 2'000);
  EXPECT_FALSE(queue.runnable());
  queue.finished("a");
  EXPECT_EQ(takeAll(queue), (Names{"a4"}));
}

}  // namespace
}  // namespace kinnest

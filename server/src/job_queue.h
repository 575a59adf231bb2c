// The database pool's waiting jobs, in the order they came. A worker takes the first job whose
// caller has fewer than `per_caller` jobs running, so that one caller's burst (a device's writes
// to its household's one row, which the database runs one after another on the row's lock
// anyway) leaves connections for everyone else's work. Jobs of no caller are never held back.
// Not thread-safe: the pool guards it with its own mutex.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kinnest {

template <typename Job>
class JobQueue {
 public:
  // 0: no limit per caller.
  explicit JobQueue(int per_caller) : per_caller_(per_caller) {}

  struct Taken {
    Job job;
    std::string caller;  // hand back to finished() once the job has run
  };

  void push(Job job, std::string caller, int64_t queued_us) {
    waiting_.push_back({std::move(job), std::move(caller), queued_us});
  }

  bool empty() const { return waiting_.empty(); }

  // Whether take() would answer a job.
  bool runnable() const { return firstRunnable() != waiting_.end(); }

  // The oldest job that may run now, marked as running.
  std::optional<Taken> take() {
    auto it = firstRunnable();
    if (it == waiting_.end()) return std::nullopt;
    Taken taken{std::move(it->job), std::move(it->caller)};
    waiting_.erase(it);
    if (!taken.caller.empty()) ++running_[taken.caller];
    return taken;
  }

  // A job take() answered has run.
  void finished(const std::string& caller) {
    if (caller.empty()) return;
    auto it = running_.find(caller);
    if (it != running_.end() && --it->second <= 0) running_.erase(it);
  }

  // The jobs that waited longer than `limit_us` by `now_us`, oldest first; they never ran.
  std::vector<Job> expire(int64_t now_us, int64_t limit_us) {
    std::vector<Job> expired;
    // Jobs are kept in the order they came, so the old ones are at the front.
    while (!waiting_.empty() && now_us - waiting_.front().queued_us > limit_us) {
      expired.push_back(std::move(waiting_.front().job));
      waiting_.pop_front();
    }
    return expired;
  }

 private:
  struct Waiting {
    Job job;
    std::string caller;
    int64_t queued_us;
  };

  typename std::deque<Waiting>::iterator firstRunnable() {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (mayRun(it->caller)) return it;
    }
    return waiting_.end();
  }
  typename std::deque<Waiting>::const_iterator firstRunnable() const {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (mayRun(it->caller)) return it;
    }
    return waiting_.end();
  }
  bool mayRun(const std::string& caller) const {
    if (caller.empty() || per_caller_ <= 0) return true;
    auto it = running_.find(caller);
    return it == running_.end() || it->second < per_caller_;
  }

  int per_caller_;
  std::deque<Waiting> waiting_;
  std::unordered_map<std::string, int> running_;
};

}  // namespace kinnest

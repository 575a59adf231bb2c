#include "rate_limit.h"

namespace kinnest {

int64_t SlidingWindowLimiter::tryAcquire(const std::string& key, int64_t now_ms) {
  std::lock_guard lock(mutex_);
  if (++calls_ % kPruneEvery == 0) pruneLocked(now_ms);
  auto& times = events_[key];
  while (!times.empty() && times.front() <= now_ms - window_) times.pop_front();
  if (max_ <= 0) return window_;
  if (static_cast<int>(times.size()) >= max_) {
    return times.front() + window_ - now_ms;
  }
  times.push_back(now_ms);
  return 0;
}

int64_t SlidingWindowLimiter::waitFor(const std::string& key, int64_t now_ms) {
  std::lock_guard lock(mutex_);
  auto it = events_.find(key);
  if (it == events_.end()) return max_ <= 0 ? window_ : 0;
  auto& times = it->second;
  while (!times.empty() && times.front() <= now_ms - window_) times.pop_front();
  if (static_cast<int>(times.size()) < max_) return 0;
  return times.front() + window_ - now_ms;
}

void SlidingWindowLimiter::record(const std::string& key, int64_t now_ms) {
  std::lock_guard lock(mutex_);
  if (++calls_ % kPruneEvery == 0) pruneLocked(now_ms);
  events_[key].push_back(now_ms);
}

void SlidingWindowLimiter::prune(int64_t now_ms) {
  std::lock_guard lock(mutex_);
  pruneLocked(now_ms);
}

size_t SlidingWindowLimiter::keyCount() {
  std::lock_guard lock(mutex_);
  return events_.size();
}

void SlidingWindowLimiter::pruneLocked(int64_t now_ms) {
  for (auto it = events_.begin(); it != events_.end();) {
    auto& times = it->second;
    while (!times.empty() && times.front() <= now_ms - window_) times.pop_front();
    it = times.empty() ? events_.erase(it) : std::next(it);
  }
}

}  // namespace kinnest

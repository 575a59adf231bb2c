/*
 * Limits events per key by keeping their times in a queue and dropping those that have left the
 * window. Times come from the caller and must not run backwards for a key, since only the front of
 * a queue is checked for expiry. SignInMailLimiter combines four such windows, asking all with
 * waitFor before it calls record on each.
 */
#include "rate_limit.h"

#include <arpa/inet.h>

#include <cstdio>
#include <utility>

namespace kinnest {

// With 3 events per 60000 ms at 1000, 2000 and 3000, a call at 4000 returns 1000 + 60000 - 4000 =
// 57000; at 61000 the first has expired and the call succeeds.
int64_t SlidingWindowLimiter::tryAcquire(const std::string& key, int64_t now_ms) {
  std::lock_guard lock(mutex_);
  // Pruning must come before the reference below is taken, as it erases keys with empty queues.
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
  // find, unlike [], adds no entry for a key that is only asked about.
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

// The caller must hold mutex_, which is not recursive: calling prune() under the lock would
// deadlock.
void SlidingWindowLimiter::pruneLocked(int64_t now_ms) {
  for (auto it = events_.begin(); it != events_.end();) {
    auto& times = it->second;
    while (!times.empty() && times.front() <= now_ms - window_) times.pop_front();
    it = times.empty() ? events_.erase(it) : std::next(it);
  }
}

SignInMailLimiter::SignInMailLimiter(const SignInMailLimits& limits)
    : interval_(1, int64_t{limits.interval_seconds} * 1000),
      address_(limits.per_address_per_hour, 3600 * 1000),
      client_(limits.per_client_per_hour, 3600 * 1000),
      total_(limits.total_per_hour, 3600 * 1000) {}

SignInMailVerdict SignInMailLimiter::tryAcquire(const std::string& email, const std::string& client,
                                                int64_t now_ms) {
  // Held across checks and records, so two threads cannot both take the last free place.
  std::lock_guard lock(mutex_);
  const std::pair<SignInMailRefusal, int64_t> checks[] = {
      {SignInMailRefusal::kInterval, interval_.waitFor(email, now_ms)},
      {SignInMailRefusal::kAddress, address_.waitFor(email, now_ms)},
      {SignInMailRefusal::kClient, client_.waitFor(client, now_ms)},
      {SignInMailRefusal::kTotal, total_.waitFor("", now_ms)},
  };
  // The first refusal in this order is reported, even if a later limit has a longer wait.
  for (const auto& [refusal, wait] : checks) {
    if (wait > 0) return {refusal, wait};
  }
  interval_.record(email, now_ms);
  address_.record(email, now_ms);
  client_.record(client, now_ms);
  total_.record("", now_ms);
  return {};
}

std::string clientLimitKey(const std::string& address) {
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return address;
  // An IPv4 address seen through an IPv6 socket stays the one address it is.
  if (IN6_IS_ADDR_V4MAPPED(&v6)) return address.substr(address.rfind(':') + 1);
  // The text takes 24 characters and the terminator: 2001:db8:1:2::5 becomes
  // 2001:0db8:0001:0002::/64.
  char text[32];
  std::snprintf(text, sizeof text, "%02x%02x:%02x%02x:%02x%02x:%02x%02x::/64", v6.s6_addr[0],
                v6.s6_addr[1], v6.s6_addr[2], v6.s6_addr[3], v6.s6_addr[4], v6.s6_addr[5],
                v6.s6_addr[6], v6.s6_addr[7]);
  return text;
}

}  // namespace kinnest

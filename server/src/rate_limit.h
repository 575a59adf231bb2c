// Sliding-window limits: at most `max_events` per key within `window_ms`.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace kinnest {

class SlidingWindowLimiter {
 public:
  SlidingWindowLimiter(int max_events, int64_t window_ms) : max_(max_events), window_(window_ms) {}

  // Records an event for `key` at `now_ms` when the limit allows it and returns 0; otherwise
  // records nothing and returns how many milliseconds until the next event would be allowed.
  int64_t tryAcquire(const std::string& key, int64_t now_ms);

  // For limits on failures: how many milliseconds until `key` is below the limit again (0 when it
  // is), recording nothing; and recording one event regardless of the limit.
  int64_t waitFor(const std::string& key, int64_t now_ms);
  void record(const std::string& key, int64_t now_ms);

  // Forgets keys whose events all lie outside the window. tryAcquire does this now and then by
  // itself, so that a stream of new keys (addresses, users) cannot grow the table without end.
  void prune(int64_t now_ms);

  size_t keyCount();

 private:
  static constexpr unsigned kPruneEvery = 1024;
  void pruneLocked(int64_t now_ms);
  unsigned calls_ = 0;
  int max_;
  int64_t window_;
  std::mutex mutex_;
  std::map<std::string, std::deque<int64_t>> events_;
};

// The limits on sign-in mails, all checked before any is counted: one mail per address per
// interval, and per hour at most so many to one address, so many asked for by one client address,
// and so many in all.
struct SignInMailLimits {
  int interval_seconds = 60;
  int per_address_per_hour = 10;
  int per_client_per_hour = 30;
  int total_per_hour = 200;
};

enum class SignInMailRefusal { kNone, kInterval, kAddress, kClient, kTotal };

struct SignInMailVerdict {
  SignInMailRefusal refusal = SignInMailRefusal::kNone;
  int64_t wait_ms = 0;
};

class SignInMailLimiter {
 public:
  explicit SignInMailLimiter(const SignInMailLimits& limits);
  // Counts the mail against every limit when all allow it.
  SignInMailVerdict tryAcquire(const std::string& email, const std::string& client, int64_t now_ms);

 private:
  std::mutex mutex_;
  SlidingWindowLimiter interval_, address_, client_, total_;
};

// The key a client address is limited by: an IPv4 address as it is, an IPv6 address by its /64
// network (one household's line usually gets a whole /64).
std::string clientLimitKey(const std::string& address);

}  // namespace kinnest

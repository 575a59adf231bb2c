// Whether realtime subscriptions may read rows, remembered between changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kinnest {

// Whether subscriptions may read rows, decided once per subscription, caller and row and kept until
// the access rules' inputs change (memberships, households, sessions: the database announces
// every write to them). Delivery thread only.
class AccessDecisions {
 public:
  struct Key {
    int64_t binding_id;
    uint64_t caller_stamp;
    std::string row;  // schema, table and key values
    auto operator<=>(const Key&) const = default;
  };
  // The decision made for `key` since the last change of the access rules' inputs, if any.
  std::optional<bool> find(const Key& key, uint64_t epoch);
  void remember(const Key& key, bool allowed, uint64_t epoch);
  size_t size() const { return decided_.size(); }

  // Decisions kept at most: those of subscriptions that have gone are never looked up again, so
  // past this many all are forgotten and made again as changes come.
  static constexpr size_t kMaxKept = 100000;

 private:
  uint64_t epoch_ = 0;
  std::map<Key, bool> decided_;
};

}  // namespace kinnest

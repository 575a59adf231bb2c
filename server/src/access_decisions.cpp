#include "access_decisions.h"

namespace kinnest {

std::optional<bool> AccessDecisions::find(const Key& key, uint64_t epoch) {
  if (epoch != epoch_) {
    decided_.clear();
    epoch_ = epoch;
    return std::nullopt;
  }
  auto it = decided_.find(key);
  if (it == decided_.end()) return std::nullopt;
  return it->second;
}

void AccessDecisions::remember(const Key& key, bool allowed, uint64_t epoch) {
  if (epoch != epoch_ || decided_.size() >= kMaxKept) {
    decided_.clear();
    epoch_ = epoch;
  }
  decided_[key] = allowed;
}

}  // namespace kinnest

/*
 * Keeps one state per binding, caller and row: ask makes a key pending, settle replaces that with
 * a decision, and invalidate makes it pending again under a new epoch. A caller keeps the epoch at
 * which it asked and hands it back to settle, which is how late answers are told apart.
 */
#include "access_decisions.h"

namespace kinnest {

AccessDecisions::State AccessDecisions::state(int64_t binding_id, uint64_t caller_stamp,
                                              std::string_view row) const {
  auto it = states_.find(View{binding_id, caller_stamp, row});
  return it == states_.end() ? State::kUnknown : it->second;
}

bool AccessDecisions::ask(const Key& key) {
  auto [it, added] = states_.try_emplace(key, State::kPending);
  return added;
}

bool AccessDecisions::settle(const Key& key, std::optional<bool> readable, uint64_t epoch) {
  if (epoch != epoch_) return false;
  auto it = states_.find(key);
  if (it == states_.end() || it->second != State::kPending) return false;
  // Erasing the key makes it unknown, so that a later ask returns true again.
  if (!readable) {
    states_.erase(it);
    return true;
  }
  it->second = *readable ? State::kReadable : State::kHidden;
  return true;
}

std::vector<AccessDecisions::Key> AccessDecisions::invalidate(
    const std::function<bool(int64_t)>& binding_alive) {
  ++epoch_;
  std::vector<Key> again;
  for (auto it = states_.begin(); it != states_.end();) {
    // Pending keys stay even for a dead binding, since their question is still out.
    if (it->second == State::kPending || binding_alive(it->first.binding_id)) {
      it->second = State::kPending;
      again.push_back(it->first);
      ++it;
    } else {
      it = states_.erase(it);
    }
  }
  return again;
}

void AccessDecisions::prune(const std::function<bool(int64_t)>& binding_alive) {
  std::erase_if(states_, [&](const auto& entry) {
    return entry.second != State::kPending && !binding_alive(entry.first.binding_id);
  });
  if (states_.size() > kMaxKept) {
    std::erase_if(states_, [](const auto& entry) { return entry.second != State::kPending; });
  }
}

}  // namespace kinnest

// Whether realtime subscriptions may read rows, remembered between changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kinnest {

// Whether subscriptions may read rows, decided once per subscription, caller and row and kept until
// the access rules' inputs change (memberships, households, sessions: the database announces
// every write to them). A key is asked about once: until its answer comes it is pending, and an
// answer to a question asked before the inputs changed is not taken (the key is asked again).
// Delivery thread only.
class AccessDecisions {
 public:
  struct Key {
    int64_t binding_id;
    uint64_t caller_stamp;
    std::string row;  // schema, table and key values
    auto operator<=>(const Key&) const = default;
  };
  enum class State { kUnknown, kPending, kReadable, kHidden };

  State state(const Key& key) const { return state(key.binding_id, key.caller_stamp, key.row); }
  // The same, without making a key (a look-up per subscriber and change).
  State state(int64_t binding_id, uint64_t caller_stamp, std::string_view row) const;
  // Marks an unknown key pending; true when it is to be asked now (false: decided or pending).
  bool ask(const Key& key);
  // The answer to `key` as asked at `epoch`: true readable, false hidden, nothing when the database
  // gave no verdict (the key is unknown again, asked with its next change). Returns whether it was
  // taken: an answer from before the last change of the access rules' inputs is not.
  bool settle(const Key& key, std::optional<bool> readable, uint64_t epoch);
  // The access rules' inputs changed: every decision is void. The keys decided for bindings that
  // `binding_alive` keeps, and every pending key, are pending again and returned, to be asked anew.
  std::vector<Key> invalidate(const std::function<bool(int64_t)>& binding_alive);
  // Forgets the decisions of bindings `binding_alive` does not keep, and every decision when more
  // than kMaxKept are left (pending keys stay).
  void prune(const std::function<bool(int64_t)>& binding_alive);

  std::vector<Key> pendingKeys() const {
    std::vector<Key> out;
    for (const auto& [key, state] : states_) {
      if (state == State::kPending) out.push_back(key);
    }
    return out;
  }
  void forEachKey(const std::function<void(const Key&)>& visit) const {
    for (const auto& [key, state] : states_) visit(key);
  }
  uint64_t epoch() const { return epoch_; }
  size_t size() const { return states_.size(); }

  // Decisions kept before the owner prunes them (see prune).
  static constexpr size_t kMaxKept = 100000;

 private:
  struct View {
    int64_t binding_id;
    uint64_t caller_stamp;
    std::string_view row;
  };
  struct Less {
    using is_transparent = void;
    static View view(const Key& k) { return {k.binding_id, k.caller_stamp, k.row}; }
    static View view(const View& v) { return v; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      const View x = view(a), y = view(b);
      return std::tie(x.binding_id, x.caller_stamp, x.row) < std::tie(y.binding_id, y.caller_stamp, y.row);
    }
  };
  uint64_t epoch_ = 0;
  std::map<Key, State, Less> states_;
};

}  // namespace kinnest

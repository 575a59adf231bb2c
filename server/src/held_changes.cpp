/*
 * Keeps a queue per channel, so that answers may arrive in any order while changes leave in
 * theirs. add() puts a change straight into ready_ or at the back of its channel's queue, settle()
 * only marks candidates, and takeReady() moves out what is decided at the front. An answer thus
 * releases nothing until the next takeReady().
 */
#include "held_changes.h"

#include <algorithm>

namespace kinnest {

bool HeldChanges::decided(const Entry& entry) {
  // Also true without candidates; release() then drops the change.
  return std::none_of(entry.candidates.begin(), entry.candidates.end(),
                      [](const Candidate& c) { return c.verdict == Verdict::kWaiting; });
}

void HeldChanges::release(const Channel& channel, Entry& entry, std::vector<Ready>& out) {
  Ready ready{channel.first, channel.second, entry.version, std::move(entry.change), {}};
  for (const auto& c : entry.candidates) {
    if (c.verdict == Verdict::kReadable) ready.binding_ids.push_back(c.binding_id);
  }
  if (!ready.binding_ids.empty()) out.push_back(std::move(ready));
}

void HeldChanges::add(uint64_t connection, const std::string& topic, int version,
                      std::shared_ptr<const std::string> change, std::vector<Candidate> candidates,
                      uint64_t epoch) {
  for (auto& c : candidates) c.epoch = epoch;
  Channel channel{connection, topic};
  Entry entry{version, std::move(change), std::move(candidates)};
  auto it = waiting_.find(channel);
  // Even a decided change queues when its channel has entries, or it would overtake them.
  if (it == waiting_.end() && decided(entry)) {
    release(channel, entry, ready_);
    return;
  }
  waiting_[channel].push_back(std::move(entry));
}

void HeldChanges::settle(const Verdicts& verdicts) {
  if (verdicts.empty()) return;
  for (auto& [channel, entries] : waiting_) {
    for (auto& entry : entries) {
      for (auto& c : entry.candidates) {
        if (c.verdict != Verdict::kWaiting) continue;
        auto it = verdicts.find(c.key);
        // For a candidate at epoch 5, an answer from epoch 4 is passed over and one from 5 or
        // later is taken.
        if (it == verdicts.end() || it->second.epoch < c.epoch) continue;
        c.verdict = it->second.readable ? Verdict::kReadable : Verdict::kHidden;
      }
    }
  }
}

std::vector<HeldChanges::Ready> HeldChanges::takeReady() {
  // These go first: they were added while nothing of their channel waited, so they precede its
  // queue.
  std::vector<Ready> out = std::move(ready_);
  ready_.clear();
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    auto& entries = it->second;
    while (!entries.empty() && decided(entries.front())) {
      release(it->first, entries.front(), out);
      entries.pop_front();
    }
    // Emptied channels are erased, since add() reads a missing channel as nothing waiting.
    it = entries.empty() ? waiting_.erase(it) : std::next(it);
  }
  return out;
}

size_t HeldChanges::held() const {
  size_t n = 0;
  for (const auto& [channel, entries] : waiting_) n += entries.size();
  return n;
}

}  // namespace kinnest

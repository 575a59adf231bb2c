// Changes on their way to realtime channels, held back while whether a subscription may read them
// is still being decided: each channel (socket and topic) receives its changes in the order they
// came, each exactly once, and only for the bindings allowed to read it. Delivery thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "access_decisions.h"

namespace kinnest {

class HeldChanges {
 public:
  enum class Verdict { kWaiting, kReadable, kHidden };
  // One binding of the channel that a change matches, and whether it may read the change; `key`
  // is the decision it waits for (empty for a binding that reads everything).
  struct Candidate {
    int64_t binding_id = 0;
    AccessDecisions::Key key;
    Verdict verdict = Verdict::kWaiting;
    // The access rules' inputs as the change found them (AccessDecisions::epoch): it takes an
    // answer asked then or later, never one asked before an access change it came after.
    uint64_t epoch = 0;
  };
  // Answers, with the epoch each was asked at.
  struct Answer {
    bool readable = false;
    uint64_t epoch = 0;
  };
  using Verdicts = std::map<AccessDecisions::Key, Answer>;
  struct Ready {
    uint64_t connection = 0;
    std::string topic;
    int version = 0;  // the socket's serializer, passed through
    std::shared_ptr<const std::string> change;
    std::vector<int64_t> binding_ids;  // those that may read it, in the order given
  };

  // A change for one channel. It is ready at once when nothing waits before it and every
  // candidate is decided; a change no candidate may read is dropped when decided.
  void add(uint64_t connection, const std::string& topic, int version,
           std::shared_ptr<const std::string> change, std::vector<Candidate> candidates,
           uint64_t epoch);
  // Answers: every candidate waiting for one takes it, unless it was asked before the candidate's
  // epoch.
  void settle(const Verdicts& verdicts);
  void settle(const AccessDecisions::Key& key, bool readable, uint64_t epoch) {
    settle(Verdicts{{key, Answer{readable, epoch}}});
  }
  // The changes whose turn has come, in order per channel; they are no longer held.
  std::vector<Ready> takeReady();
  size_t held() const;

 private:
  struct Entry {
    int version = 0;
    std::shared_ptr<const std::string> change;
    std::vector<Candidate> candidates;
  };
  using Channel = std::pair<uint64_t, std::string>;
  static bool decided(const Entry& entry);
  static void release(const Channel& channel, Entry& entry, std::vector<Ready>& out);

  std::map<Channel, std::deque<Entry>> waiting_;
  std::vector<Ready> ready_;
};

}  // namespace kinnest

// /realtime/v1/websocket: Phoenix channels carrying postgres_changes. Changes come from the
// database's change queue (LISTEN/NOTIFY) and are sent once to each subscriber allowed to SELECT
// the row under its own role and claims. Whether it may is decided once per subscription and row:
// when the subscription names its row (a filter on the primary key) as it is made, otherwise with
// the row's first change, and again after memberships, households or sessions change. Decisions
// are asked many at a time, on the pool's connections, while the feed goes on delivering; a
// change for a subscription whose decision is pending waits for it (held_changes.h).
#pragma once

#include <libsoup/soup.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access_check.h"
#include "access_decisions.h"
#include "caller.h"
#include "held_changes.h"
#include "phoenix.h"
#include "schema_cache.h"
#include "settings.h"

namespace kinnest {

class DbPool;

// The row a subscription names by its filter on the table's one primary-key column.
struct PinnedRow {
  std::string row;  // as AccessDecisions::Key knows it
  std::shared_ptr<const AccessRow> ref;
};

struct Subscription {
  uint64_t connection = 0;
  std::string topic;
  nlohmann::json join_ref;
  int64_t binding_id = 0;
  ChangeBinding binding;
  Caller caller;
  // Stamped anew whenever `caller` is set (join, a new access token): access decisions made for
  // one caller are not reused for the next.
  uint64_t caller_stamp = 0;
  // What the delivery reads of `caller` for every change, worked out once with it.
  std::shared_ptr<const std::string> claims_text;
  std::optional<double> expires_at;  // the claims' exp
  PhoenixVersion version = PhoenixVersion::kV2;  // the socket's serializer
  std::optional<PinnedRow> pinned;
};

class RealtimeHub {
 public:
  RealtimeHub(const Settings& settings, DbPool& pool, SchemaCache& schema);
  ~RealtimeHub();

  // Called by the server for each accepted WebSocket (main loop).
  // `vsn` is the socket's serializer version parameter, `client` the peer's limit key.
  void accept(SoupWebsocketConnection* connection, const std::string& apikey,
              const std::optional<std::string>& vsn, const std::string& client);
  size_t connectionCount() const { return connections_.size(); }

 private:
  struct Connection;
  void onMessage(uint64_t id, const std::string& text);
  void onClosed(uint64_t id);
  void heard(uint64_t id);
  void closeIdle();  // every second on the main loop
  void send(uint64_t id, const std::string& text);
  void reply(uint64_t id, const PhoenixFrame& request, const std::string& status,
             nlohmann::json response);
  void join(uint64_t id, PhoenixFrame frame);
  void updateToken(uint64_t id, const PhoenixFrame& frame);
  void leave(uint64_t id, const std::string& topic);
  PhoenixVersion versionOf(uint64_t id) const;
  // Why a join of `topic` on socket `id` by `caller` goes beyond the limits, or null; with
  // subscriptions_mutex_ held.
  const char* joinRefusal(uint64_t id, const std::string& topic, const Caller& caller) const;

  // Questions and answers on their way to the delivery thread, which a wake-up descriptor tells.
  struct Inbox;
  struct Answered {
    AccessDecisions::Key key;
    AccessAnswer answer;
    uint64_t epoch;
  };
  // Sets the caller of `sub` with what delivery reads of it.
  void setCaller(Subscription& sub, const Caller& caller);
  // Asks whether `sub` may read the row it names, if it names one and is not a service key's;
  // `then` (if any) runs on the main loop once the question is answered. Returns whether it asked
  // (main loop, subscriptions_mutex_ held).
  bool askPinned(const Subscription& sub, std::function<void()> then);

  // Delivery thread.
  void listenLoop();
  void takeInbox();
  void waitBeforeRetry();  // a second, after the feed's connection failed
  // When a round of questions goes to the database: kNow at once; kFirst at once, with kLater
  // rounds waiting until it is answered; kLater once no kFirst or kLater round is in flight, so
  // that many joins share rounds.
  enum class Round { kNow, kFirst, kLater };
  // Marks the questions' keys pending and asks the database about those not asked yet.
  void ask(std::vector<AccessQuestion> questions, Round round);
  // Sends questions to the pool's connections, counted as `tally` says: kRound rounds hold kLater
  // ones back; kReask rounds (asking again after access changes) hold the next such round back.
  enum class Tally { kNone, kRound, kReask };
  void submitRound(std::vector<AccessQuestion> questions, Tally tally);
  // Takes an answer; the verdicts for held changes are collected in `verdicts`.
  void settle(const Answered& answered, HeldChanges::Verdicts& verdicts);
  void answeredKey(const AccessDecisions::Key& key, std::optional<bool> readable, uint64_t epoch,
                   HeldChanges::Verdicts& verdicts);
  void accessChanged();
  void askPendingAgain();  // every pending key, with its subscription's caller of now
  // Keeps the decisions (and the rows they name) within bounds: see AccessDecisions::prune.
  void prune();
  void sendReady();
  void drain(class Db& db);
  void deliver(class Db& db, int64_t change_id, const std::string& schema, const std::string& table,
               const std::string& op, const std::string& record, const std::string& old_record,
               const std::string& commit_ts);

  const Settings& settings_;
  DbPool& pool_;
  SchemaCache& schema_;
  uint64_t next_connection_ = 1;
  std::map<uint64_t, std::unique_ptr<Connection>> connections_;  // main loop only

  std::mutex subscriptions_mutex_;
  std::vector<Subscription> subscriptions_;
  std::atomic<int64_t> next_binding_{1};
  std::atomic<uint64_t> next_caller_stamp_{1};

  // Delivery thread: the notifications read from the database connection.
  void takeNotifications(class Db& db);
  bool changes_queued_ = false;
  bool access_changed_ = false;  // announced, not yet acted on
  AccessDecisions decisions_;
  HeldChanges held_;
  // The rows decisions were asked about: what a question about them needs.
  std::map<std::string, std::shared_ptr<const AccessRow>> rows_;
  std::map<AccessDecisions::Key, std::vector<std::function<void()>>> waiters_;  // see askPinned
  std::vector<AccessQuestion> deferred_;  // waiting for the round in flight
  int rounds_in_flight_ = 0;              // chunks of kRound rounds not answered yet
  int reasks_in_flight_ = 0;              // chunks of kReask rounds not answered yet
  bool reask_wanted_ = false;             // access changed while a kReask round was out
  std::shared_ptr<Inbox> inbox_;

  guint idle_timer_ = 0;

  std::atomic<bool> stopping_{false};
  std::thread listener_;
};

}  // namespace kinnest

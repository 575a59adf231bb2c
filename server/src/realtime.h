// /realtime/v1/websocket: Phoenix channels carrying postgres_changes. Changes come from the
// database's change queue (LISTEN/NOTIFY), are checked per subscriber under that subscriber's
// role and claims, and are sent once to each subscriber allowed to SELECT the row. The check runs
// once per subscription and row, and again after memberships, households or sessions change.
#pragma once

#include <libsoup/soup.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access_decisions.h"
#include "caller.h"
#include "phoenix.h"
#include "schema_cache.h"
#include "settings.h"

namespace kinnest {

class DbPool;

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
  PhoenixVersion version = PhoenixVersion::kV2;  // the socket's serializer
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

  // Delivery thread.
  void listenLoop();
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
  uint64_t access_epoch_ = 0;  // counts announced changes of the access rules' inputs
  AccessDecisions decisions_;

  guint idle_timer_ = 0;

  std::atomic<bool> stopping_{false};
  std::thread listener_;
};

}  // namespace kinnest

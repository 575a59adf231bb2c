#include "realtime.h"

#include <glib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "app.h"
#include "change_message.h"
#include "db.h"
#include "gobject_ptr.h"

namespace kinnest {

struct RealtimeHub::Inbox {
  std::mutex mutex;
  // From the main loop, each with what to run there once it is answered (or nothing).
  std::vector<std::pair<AccessQuestion, std::function<void()>>> asked;
  std::vector<Answered> answered;     // from the pool's workers
  int counted_done = 0;               // chunks of counted rounds answered
  int reasked_done = 0;               // chunks of rounds asking again after an access change
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ~Inbox() {
    if (fd >= 0) close(fd);
  }
  void wake() {
    const uint64_t one = 1;
    if (fd >= 0 && write(fd, &one, sizeof one) < 0) {
      // The counter is full: the delivery thread has wake-ups enough waiting.
    }
  }
};

struct RealtimeHub::Connection {
  uint64_t id = 0;
  GObjectPtr<SoupWebsocketConnection> socket;
  // Declared after the socket, so they are disconnected before the reference to it is given up.
  SignalConnection message_handler;
  SignalConnection closed_handler;
  int64_t last_heard = 0;     // g_get_monotonic_time() of the last frame from the client
  int64_t stalled_bytes = 0;  // handed to the socket since it was last seen writable
  PhoenixVersion version = PhoenixVersion::kV2;
  std::string client;  // the peer's address, as limits count it
};

namespace {

struct SignalTarget {
  RealtimeHub* hub;
  uint64_t id;
};

void freeTarget(gpointer data, GClosure*) {
  std::unique_ptr<SignalTarget> owned(static_cast<SignalTarget*>(data));
}

}  // namespace

RealtimeHub::RealtimeHub(const Settings& settings, DbPool& pool, SchemaCache& schema)
    : settings_(settings), pool_(pool), schema_(schema), inbox_(std::make_shared<Inbox>()) {
  listener_ = std::thread([this] { listenLoop(); });
  idle_timer_ = g_timeout_add_seconds(
      1,
      +[](gpointer data) -> gboolean {
        static_cast<RealtimeHub*>(data)->closeIdle();
        return G_SOURCE_CONTINUE;
      },
      this);
}

RealtimeHub::~RealtimeHub() {
  if (idle_timer_) g_source_remove(idle_timer_);
  stopping_ = true;
  listener_.join();
  connections_.clear();
}

void RealtimeHub::accept(SoupWebsocketConnection* socket, const std::string& apikey,
                         const std::optional<std::string>& vsn, const std::string& client) {
  const std::optional<PhoenixVersion> version = phoenixVersion(vsn);
  if (!version) {
    // Saying so beats a socket that answers nothing the client can read.
    const std::string reason = "Unsupported serializer version " + vsn->substr(0, 32) +
                               ": this server speaks vsn=1.0.0 and vsn=2.0.0";
    soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION, reason.c_str());
    return;
  }
  CallerCheck key = checkToken(apikey, settings_, unixNow());
  if (!key.caller || key.caller->role == "authenticated") {
    soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION,
                                    "Invalid API key");
    return;
  }
  int from_client = 0;
  for (const auto& [id, open] : connections_) from_client += open->client == client ? 1 : 0;
  if (from_client >= settings_.realtime_sockets_per_client) {
    soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION,
                                    "Too many realtime connections from this address");
    return;
  }
  auto conn = std::make_unique<Connection>();
  conn->version = *version;
  conn->client = client;
  conn->id = next_connection_++;
  conn->socket = add_ref(socket);
  conn->last_heard = g_get_monotonic_time();
  // Large changes arrive from the server; what clients send stays small.
  soup_websocket_connection_set_max_incoming_payload_size(socket, 1024 * 1024);
  auto target = std::make_unique<SignalTarget>(SignalTarget{this, conn->id});
  auto on_message = +[](SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
    auto* t = static_cast<SignalTarget*>(data);
    t->hub->heard(t->id);
    if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
    gsize size = 0;
    const char* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
    try {
      t->hub->onMessage(t->id, std::string(bytes, size));
    } catch (const std::exception& e) {
      // A frame that trips the server is dropped; the socket and the process carry on.
      g_warning("realtime: frame dropped: %s", e.what());
    }
  };
  auto on_closed = +[](SoupWebsocketConnection*, gpointer data) {
    auto* t = static_cast<SignalTarget*>(data);
    t->hub->onClosed(t->id);
  };
  conn->message_handler = SignalConnection(
      socket, g_signal_connect_data(socket, "message", G_CALLBACK(on_message), target.get(),
                                    freeTarget, GConnectFlags(0)));
  target.release();  // owned by the "message" handler, freed when it is disconnected
  auto closed_target = std::make_unique<SignalTarget>(SignalTarget{this, conn->id});
  conn->closed_handler = SignalConnection(
      socket, g_signal_connect_data(socket, "closed", G_CALLBACK(on_closed), closed_target.get(),
                                    freeTarget, GConnectFlags(0)));
  closed_target.release();
  connections_[conn->id] = std::move(conn);
}

void RealtimeHub::send(uint64_t id, const std::string& text) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& conn = *it->second;
  if (soup_websocket_connection_get_state(conn.socket.get()) != SOUP_WEBSOCKET_STATE_OPEN) return;
  // libsoup queues whatever the peer does not take without limit and does not say how much it
  // holds. Bytes handed over while the socket stays unwritable are all still waiting: a client
  // that stops reading piles them up, and past the limit its socket is closed.
  GOutputStream* out =
      g_io_stream_get_output_stream(soup_websocket_connection_get_io_stream(conn.socket.get()));
  const bool writable = !G_IS_POLLABLE_OUTPUT_STREAM(out) ||
                        g_pollable_output_stream_is_writable(G_POLLABLE_OUTPUT_STREAM(out));
  if (writable) conn.stalled_bytes = 0;
  conn.stalled_bytes += static_cast<int64_t>(text.size());
  if (conn.stalled_bytes > settings_.realtime_backlog_limit_bytes) {
    g_warning("realtime: closing connection %" G_GUINT64_FORMAT
              ": the client is not reading and more than %d bytes wait to be sent",
              id, settings_.realtime_backlog_limit_bytes);
    soup_websocket_connection_close(conn.socket.get(), SOUP_WEBSOCKET_CLOSE_GOING_AWAY,
                                    "Not reading fast enough");
    return;
  }
  soup_websocket_connection_send_text(conn.socket.get(), text.c_str());
}

void RealtimeHub::heard(uint64_t id) {
  auto it = connections_.find(id);
  if (it != connections_.end()) it->second->last_heard = g_get_monotonic_time();
}

void RealtimeHub::closeIdle() {
  const int64_t limit = int64_t{settings_.realtime_idle_timeout_seconds} * G_USEC_PER_SEC;
  const int64_t now = g_get_monotonic_time();
  std::vector<SoupWebsocketConnection*> silent;
  for (const auto& [id, conn] : connections_) {
    if (now - conn->last_heard < limit) continue;
    if (soup_websocket_connection_get_state(conn->socket.get()) != SOUP_WEBSOCKET_STATE_OPEN) continue;
    g_message("realtime: closing connection %" G_GUINT64_FORMAT ": nothing heard for %d s", id,
              settings_.realtime_idle_timeout_seconds);
    silent.push_back(conn->socket.get());
  }
  // Closing can emit "closed" at once, which edits connections_.
  for (auto* socket : silent) {
    soup_websocket_connection_close(socket, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, "Heartbeat timeout");
  }
}

void RealtimeHub::reply(uint64_t id, const PhoenixFrame& request, const std::string& status,
                        nlohmann::json response) {
  PhoenixFrame out{request.join_ref,
                   request.ref,
                   request.topic,
                   "phx_reply",
                   {{"status", status}, {"response", std::move(response)}}};
  send(id, serializePhoenixFrame(out, versionOf(id)));
}

void RealtimeHub::onClosed(uint64_t id) {
  {
    std::lock_guard lock(subscriptions_mutex_);
    std::erase_if(subscriptions_, [id](const Subscription& s) { return s.connection == id; });
  }
  // Freed later: the socket is still inside its own signal emission.
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection* raw = it->second.release();
  connections_.erase(it);
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        std::unique_ptr<Connection> owned(static_cast<Connection*>(data));
        return G_SOURCE_REMOVE;
      },
      raw, nullptr);
}

PhoenixVersion RealtimeHub::versionOf(uint64_t id) const {
  auto it = connections_.find(id);
  return it == connections_.end() ? PhoenixVersion::kV2 : it->second->version;
}

void RealtimeHub::onMessage(uint64_t id, const std::string& text) {
  auto frame = parsePhoenixFrame(text, versionOf(id));
  if (!frame) return;
  if (frame->topic == "phoenix" && frame->event == "heartbeat") {
    reply(id, *frame, "ok", nlohmann::json::object());
  } else if (frame->event == "phx_join") {
    join(id, std::move(*frame));
  } else if (frame->event == "access_token") {
    updateToken(id, *frame);
  } else if (frame->event == "phx_leave") {
    leave(id, frame->topic);
    reply(id, *frame, "ok", nlohmann::json::object());
  } else if (frame->event == "broadcast" || frame->event == "presence") {
    // Not served; answered so that a client waiting for an ack does not hang.
    if (!frame->ref.is_null()) reply(id, *frame, "ok", nlohmann::json::object());
  }
}

void RealtimeHub::leave(uint64_t id, const std::string& topic) {
  std::lock_guard lock(subscriptions_mutex_);
  std::erase_if(subscriptions_,
                [&](const Subscription& s) { return s.connection == id && s.topic == topic; });
}

void RealtimeHub::join(uint64_t id, PhoenixFrame frame) {
  const nlohmann::json& payload = frame.payload;
  std::string token;
  if (payload.contains("access_token") && payload["access_token"].is_string()) {
    token = payload["access_token"].get<std::string>();
  }
  if (token.empty()) token = settings_.anon_key;
  CallerCheck check = checkToken(token, settings_, unixNow());
  if (!check.caller) {
    reply(id, frame, "error",
          {{"reason",
            check.problem == CallerProblem::kExpiredToken ? "Token has expired" : "Invalid JWT"}});
    return;
  }
  nlohmann::json bindings = nlohmann::json::array();
  if (payload.contains("config") && payload["config"].is_object() &&
      payload["config"].contains("postgres_changes") &&
      payload["config"]["postgres_changes"].is_array()) {
    bindings = payload["config"]["postgres_changes"];
  }
  std::vector<ChangeBinding> parsed;
  for (const auto& entry : bindings) {
    BindingParse p = parseChangeBinding(entry);
    if (!p.binding) {
      reply(id, frame, "error", {{"reason", p.error}});
      return;
    }
    parsed.push_back(std::move(*p.binding));
  }
  // Tables and filter columns are checked against the catalog on a worker.
  auto error = std::make_shared<std::string>();
  auto alive = std::make_shared<bool>(true);
  auto pinned = std::make_shared<std::vector<std::optional<PinnedRow>>>(parsed.size());
  Caller caller = *check.caller;
  pool_.submit(
      [this, parsed, error, alive, pinned, caller](Db& db) {
        try {
          *alive = sessionAlive(db, caller);
          for (size_t i = 0; i < parsed.size(); ++i) {
            const ChangeBinding& b = parsed[i];
            auto table = schema_.table(db, b.schema, b.table);
            if (!table) {
              *error = "Unable to subscribe to changes of " + b.schema + "." + b.table;
              return;
            }
            if (b.filter && !table->hasColumn(b.filter->column)) {
              *error = "Unable to filter on column " + b.filter->column;
              return;
            }
            // A filter on the one key column names the one row the subscription can see.
            if (b.filter && table->primary_key.size() == 1 &&
                table->primary_key[0] == b.filter->column) {
              (*pinned)[i] = PinnedRow{
                  b.schema + "." + b.table + "\n" + b.filter->value,
                  std::make_shared<const AccessRow>(AccessRow{b.schema, b.table, table->primary_key,
                                                              {{b.filter->column, b.filter->value}}})};
            }
          }
        } catch (const std::exception&) {
          *error = "The database is not available";
        }
      },
      [this, id, frame = std::move(frame), parsed, error, alive, pinned, caller]() mutable {
        if (!connections_.count(id)) return;
        if (!error->empty() || !*alive) {
          reply(id, frame, "error", {{"reason", error->empty() ? "Session has ended" : *error}});
          return;
        }
        nlohmann::json response = nlohmann::json::array();
        std::lock_guard lock(subscriptions_mutex_);
        if (const char* refusal = joinRefusal(id, frame.topic, caller)) {
          reply(id, frame, "error", {{"reason", refusal}});
          return;
        }
        // A second join of the same topic replaces the first.
        std::erase_if(subscriptions_, [&](const Subscription& s) {
          return s.connection == id && s.topic == frame.topic;
        });
        std::vector<Subscription> made;
        for (size_t i = 0; i < parsed.size(); ++i) {
          ChangeBinding& b = parsed[i];
          Subscription sub;
          sub.connection = id;
          sub.topic = frame.topic;
          sub.join_ref = frame.join_ref;
          sub.binding_id = next_binding_++;
          setCaller(sub, caller);
          sub.version = versionOf(id);
          nlohmann::json echoed = b.original;
          echoed["id"] = sub.binding_id;
          response.push_back(std::move(echoed));
          sub.binding = std::move(b);
          sub.pinned = std::move((*pinned)[i]);
          made.push_back(std::move(sub));
        }
        // The answer comes once whether the subscriptions that name their row may read it is
        // decided, so that a subscribed client's changes from then on wait for no decision.
        auto subscribed = std::make_shared<std::function<void()>>(
            [this, id, frame, response] { reply(id, frame, "ok", {{"postgres_changes", response}}); });
        auto waiting = std::make_shared<int>(0);
        for (auto& sub : made) {
          if (askPinned(sub, [subscribed, waiting] {
                if (--*waiting == 0) (*subscribed)();
              })) {
            ++*waiting;
          }
          subscriptions_.push_back(std::move(sub));
        }
        if (*waiting == 0) (*subscribed)();
      });
}

const char* RealtimeHub::joinRefusal(uint64_t id, const std::string& topic,
                                     const Caller& caller) const {
  std::set<std::string> topics;
  std::set<uint64_t> user_sockets;
  for (const auto& s : subscriptions_) {
    if (s.connection == id && s.topic != topic) topics.insert(s.topic);
    if (caller.user_id && s.caller.user_id == caller.user_id && s.connection != id) {
      user_sockets.insert(s.connection);
    }
  }
  if (static_cast<int>(topics.size()) >= settings_.realtime_channels_per_socket) {
    return "Too many channels on this connection";
  }
  if (caller.user_id &&
      static_cast<int>(user_sockets.size()) >= settings_.realtime_sockets_per_user) {
    return "Too many realtime connections for this user";
  }
  return nullptr;
}

void RealtimeHub::updateToken(uint64_t id, const PhoenixFrame& frame) {
  std::string token;
  if (frame.payload.contains("access_token") && frame.payload["access_token"].is_string()) {
    token = frame.payload["access_token"].get<std::string>();
  }
  CallerCheck check = checkToken(token, settings_, unixNow());
  std::lock_guard lock(subscriptions_mutex_);
  if (!check.caller) {
    // A token that does not verify ends the channel's subscriptions.
    std::erase_if(subscriptions_, [&](const Subscription& s) {
      return s.connection == id && s.topic == frame.topic;
    });
    send(id, serializePhoenixFrame({frame.join_ref, nullptr, frame.topic, "phx_close", {}},
                                   versionOf(id)));
    return;
  }
  for (auto& s : subscriptions_) {
    if (s.connection == id && s.topic == frame.topic) {
      setCaller(s, *check.caller);
      askPinned(s, nullptr);
    }
  }
}

void RealtimeHub::setCaller(Subscription& sub, const Caller& caller) {
  sub.caller = caller;
  sub.caller_stamp = next_caller_stamp_++;
  sub.claims_text = std::make_shared<const std::string>(caller.claims.dump());
  sub.expires_at.reset();
  if (caller.claims.contains("exp") && caller.claims["exp"].is_number()) {
    sub.expires_at = caller.claims["exp"].get<double>();
  }
}

bool RealtimeHub::askPinned(const Subscription& sub, std::function<void()> then) {
  // A service key reads everything; nothing to ask.
  if (!sub.pinned || sub.caller.role == "service_role") return false;
  AccessQuestion q{{sub.binding_id, sub.caller_stamp, sub.pinned->row},
                   sub.caller.role,
                   sub.claims_text,
                   sub.caller.session_id,
                   sub.pinned->ref};
  {
    std::lock_guard lock(inbox_->mutex);
    inbox_->asked.push_back({std::move(q), std::move(then)});
  }
  inbox_->wake();
  return true;
}

// ---- delivery ----

void RealtimeHub::listenLoop() {
  Db db(settings_.database,
        DbLimits{settings_.db_statement_timeout_ms, 0, "kinnest-household-server changes"});
  bool listening = false;
  while (!stopping_) {
    try {
      if (!listening) {
        db.ensureConnected();
        db.execSimple("listen kinnest_realtime; listen kinnest_access");
        db.exec("select realtime.kinnest_attach_triggers()");
        listening = true;
        // Whatever was decided before the connection was lost is decided again.
        access_changed_ = true;
        drain(db);
      }
      // Notifications that arrived while the last drain ran its queries already sit in libpq's
      // queue, and the socket will not signal them again: look there before waiting.
      takeNotifications(db);
      takeInbox();
      if (!changes_queued_) {
        pollfd pfd[2] = {{PQsocket(db.raw()), POLLIN, 0}, {inbox_->fd, POLLIN, 0}};
        const int ready = poll(pfd, 2, 500);
        if (ready > 0 && (pfd[0].revents & POLLIN) && !PQconsumeInput(db.raw())) {
          throw DbUnavailable(PQerrorMessage(db.raw()));
        }
        takeNotifications(db);
        takeInbox();
        // A quiet half second still looks at the queue, which also notices a lost connection.
        if (ready == 0) changes_queued_ = true;
      }
      if (access_changed_) accessChanged();
      if (changes_queued_) {
        changes_queued_ = false;
        drain(db);
      }
    } catch (const DbUnavailable& e) {
      if (listening) g_warning("realtime: lost the database connection: %s", e.what());
      listening = false;
      db.drop();
      waitBeforeRetry();
    } catch (const std::exception& e) {
      g_warning("realtime: %s", e.what());
      listening = false;
      db.drop();
      waitBeforeRetry();
    }
  }
}

void RealtimeHub::waitBeforeRetry() {
  // Answers from the pool, which may still reach the database, keep coming meanwhile: joins
  // waiting for theirs are answered.
  for (int i = 0; i < 10 && !stopping_; ++i) {
    g_usleep(100 * 1000);
    takeInbox();
  }
}

void RealtimeHub::takeNotifications(Db& db) {
  while (PGnotify* n = PQnotifies(db.raw())) {
    if (std::string_view(n->relname) == "kinnest_access") {
      access_changed_ = true;
    } else {
      changes_queued_ = true;
    }
    PQfreemem(n);
  }
}

void RealtimeHub::takeInbox() {
  std::vector<std::pair<AccessQuestion, std::function<void()>>> asked;
  std::vector<Answered> answered;
  int counted_done = 0;
  int reasked_done = 0;
  {
    std::lock_guard lock(inbox_->mutex);
    asked.swap(inbox_->asked);
    answered.swap(inbox_->answered);
    std::swap(counted_done, inbox_->counted_done);
    std::swap(reasked_done, inbox_->reasked_done);
    uint64_t count = 0;
    if (read(inbox_->fd, &count, sizeof count) < 0) {
      // Nothing was signalled.
    }
  }
  HeldChanges::Verdicts verdicts;
  for (const auto& a : answered) settle(a, verdicts);
  held_.settle(verdicts);
  rounds_in_flight_ -= counted_done;
  reasks_in_flight_ -= reasked_done;
  if (reasks_in_flight_ == 0 && reask_wanted_) askPendingAgain();
  std::vector<AccessQuestion> questions;
  for (auto& [q, then] : asked) {
    if (then) {
      const AccessDecisions::State state = decisions_.state(q.key);
      if (state == AccessDecisions::State::kReadable || state == AccessDecisions::State::kHidden) {
        runOnMainLoop(std::move(then));
      } else {
        waiters_[q.key].push_back(std::move(then));
      }
    }
    questions.push_back(std::move(q));
  }
  if (!questions.empty()) ask(std::move(questions), Round::kLater);
  if (decisions_.size() > AccessDecisions::kMaxKept) prune();
  if (rounds_in_flight_ == 0 && !deferred_.empty()) {
    submitRound(std::exchange(deferred_, {}), Tally::kRound);
  }
  sendReady();
}

void RealtimeHub::ask(std::vector<AccessQuestion> questions, Round round) {
  std::vector<AccessQuestion> fresh;
  for (auto& q : questions) {
    if (!decisions_.ask(q.key)) continue;
    rows_.try_emplace(q.key.row, q.row);
    fresh.push_back(std::move(q));
  }
  if (fresh.empty()) return;
  if (round != Round::kLater || rounds_in_flight_ == 0) {
    submitRound(std::move(fresh), round == Round::kNow ? Tally::kNone : Tally::kRound);
  } else {
    deferred_.insert(deferred_.end(), std::make_move_iterator(fresh.begin()),
                     std::make_move_iterator(fresh.end()));
  }
}

void RealtimeHub::submitRound(std::vector<AccessQuestion> questions, Tally tally) {
  // Spread over the pool's connections, each chunk one statement per table.
  constexpr size_t kSmallestChunk = 16;
  const size_t workers = static_cast<size_t>(std::max(1, settings_.db_pool_size));
  const size_t chunk = std::max(kSmallestChunk, (questions.size() + workers - 1) / workers);
  const uint64_t epoch = decisions_.epoch();
  for (size_t start = 0; start < questions.size(); start += chunk) {
    auto part = std::make_shared<std::vector<AccessQuestion>>(
        std::make_move_iterator(questions.begin() + start),
        std::make_move_iterator(questions.begin() + std::min(questions.size(), start + chunk)));
    if (tally == Tally::kRound) ++rounds_in_flight_;
    if (tally == Tally::kReask) ++reasks_in_flight_;
    pool_.submit(
        [inbox = inbox_, part, epoch, tally](Db& db) {
          std::vector<AccessAnswer> answers;
          try {
            answers = askAccess(db, *part);
          } catch (const std::exception& e) {
            // Not sent this time, and decided again with the next change.
            g_warning("realtime: could not decide access: %s", e.what());
            answers.assign(part->size(), AccessAnswer::kFailed);
          }
          {
            std::lock_guard lock(inbox->mutex);
            for (size_t i = 0; i < part->size(); ++i) {
              inbox->answered.push_back({(*part)[i].key, answers[i], epoch});
            }
            if (tally == Tally::kRound) ++inbox->counted_done;
            if (tally == Tally::kReask) ++inbox->reasked_done;
          }
          inbox->wake();
        },
        nullptr);
  }
}

void RealtimeHub::settle(const Answered& a, HeldChanges::Verdicts& verdicts) {
  std::optional<bool> readable;
  if (a.answer == AccessAnswer::kReadable) readable = true;
  if (a.answer == AccessAnswer::kHidden) readable = false;
  // Kept for later changes only while the access rules' inputs stay as they were; the changes
  // already waiting take it if it was asked after they came (held_changes.h).
  decisions_.settle(a.key, readable, a.epoch);
  answeredKey(a.key, readable, a.epoch, verdicts);
}

void RealtimeHub::answeredKey(const AccessDecisions::Key& key, std::optional<bool> readable,
                              uint64_t epoch, HeldChanges::Verdicts& verdicts) {
  // Without a verdict a waiting change is not sent: the row is not seen, or the question failed.
  auto [known, added] = verdicts.try_emplace(key, HeldChanges::Answer{readable.value_or(false), epoch});
  if (!added && known->second.epoch < epoch) known->second = {readable.value_or(false), epoch};
  auto it = waiters_.find(key);
  if (it == waiters_.end()) return;
  for (auto& then : it->second) runOnMainLoop(std::move(then));
  waiters_.erase(it);
}

void RealtimeHub::accessChanged() {
  access_changed_ = false;
  std::set<int64_t> alive;
  {
    std::lock_guard lock(subscriptions_mutex_);
    for (const auto& sub : subscriptions_) alive.insert(sub.binding_id);
  }
  decisions_.invalidate([&](int64_t binding) { return alive.count(binding) > 0; });
  deferred_.clear();  // pending, so asked again below
  // One round at a time: access changes that come while one is out are asked about together
  // once it is answered, however many there were.
  if (reasks_in_flight_ > 0) {
    reask_wanted_ = true;
    return;
  }
  askPendingAgain();
}

void RealtimeHub::askPendingAgain() {
  reask_wanted_ = false;
  std::map<int64_t, Subscription> by_binding;
  {
    std::lock_guard lock(subscriptions_mutex_);
    for (const auto& sub : subscriptions_) by_binding.emplace(sub.binding_id, sub);
  }
  std::vector<AccessQuestion> questions;
  HeldChanges::Verdicts verdicts;
  for (const auto& key : decisions_.pendingKeys()) {
    auto sub = by_binding.find(key.binding_id);
    auto row = rows_.find(key.row);
    if (sub == by_binding.end() || sub->second.caller_stamp != key.caller_stamp ||
        row == rows_.end()) {
      // Its subscription or token has gone: nobody is left to send the change to.
      decisions_.settle(key, std::nullopt, decisions_.epoch());
      answeredKey(key, std::nullopt, decisions_.epoch(), verdicts);
      continue;
    }
    const Subscription& s = sub->second;
    questions.push_back({key, s.caller.role, s.claims_text, s.caller.session_id, row->second});
  }
  held_.settle(verdicts);
  if (!questions.empty()) submitRound(std::move(questions), Tally::kReask);
  sendReady();
}

void RealtimeHub::prune() {
  std::set<int64_t> alive;
  {
    std::lock_guard lock(subscriptions_mutex_);
    for (const auto& sub : subscriptions_) alive.insert(sub.binding_id);
  }
  decisions_.prune([&](int64_t binding) { return alive.count(binding) > 0; });
  std::set<std::string> used;
  decisions_.forEachKey([&](const AccessDecisions::Key& key) { used.insert(key.row); });
  std::erase_if(rows_, [&](const auto& entry) { return !used.count(entry.first); });
}

void RealtimeHub::sendReady() {
  std::vector<HeldChanges::Ready> ready = held_.takeReady();
  if (ready.empty()) return;
  auto frames = std::make_shared<std::vector<std::pair<uint64_t, std::string>>>();
  frames->reserve(ready.size());
  for (const auto& r : ready) {
    const std::string payload =
        "{\"ids\":" + nlohmann::json(r.binding_ids).dump() + ",\"data\":" + *r.change + "}";
    frames->emplace_back(r.connection,
                         serializePush(nlohmann::json(r.topic).dump(), "postgres_changes", payload,
                                       static_cast<PhoenixVersion>(r.version)));
  }
  runOnMainLoop([this, frames] {
    for (const auto& [connection, text] : *frames) send(connection, text);
  });
}

void RealtimeHub::drain(Db& db) {
  for (;;) {
    // Taking changes out of the queue as they are read makes each one go out once. Rows of
    // tables nobody subscribes to are dropped without reading them.
    std::set<std::string> watched;
    {
      std::lock_guard lock(subscriptions_mutex_);
      for (const auto& sub : subscriptions_) {
        watched.insert(sub.binding.schema + "." + sub.binding.table);
      }
    }
    nlohmann::json watched_list = nlohmann::json::array();
    for (const auto& t : watched) watched_list.push_back(t);
    PgResult r = db.exec(
        "with taken as (delete from realtime.kinnest_changes where id in "
        "(select id from realtime.kinnest_changes order by id limit 100) returning *), "
        "watched as (select jsonb_array_elements_text($1::jsonb) as name) "
        "select id, schema_name, table_name, op, "
        "case when w.name is null then '' else coalesce(record::text, '') end, "
        "case when w.name is null then '' else coalesce(old_record::text, '') end, "
        "to_char(commit_ts at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
        "w.name is not null "
        "from taken left join watched w on w.name = schema_name || '.' || table_name order by id",
        {watched_list.dump()});
    // A membership or session change committed before these changes was announced before them:
    // it counts for them.
    takeNotifications(db);
    if (access_changed_) accessChanged();
    const int n = PQntuples(r.get());
    for (int i = 0; i < n; ++i) {
      if (cell(r, i, 7) != "t") continue;
      deliver(db, std::stoll(cell(r, i, 0)), cell(r, i, 1), cell(r, i, 2), cell(r, i, 3),
              cell(r, i, 4), cell(r, i, 5), cell(r, i, 6));
    }
    sendReady();
    if (n < 100) return;
  }
}

void RealtimeHub::deliver(Db& db, int64_t, const std::string& schema, const std::string& table_name,
                          const std::string& op, const std::string& record_text,
                          const std::string& old_text, const std::string& commit_ts) {
  // The new row goes out as the database wrote it, without its spaces; of its columns only the
  // key and those subscriptions filter on are read.
  const CompactRow compact = record_text.empty() ? CompactRow{"{}", {}} : compactRow(record_text);
  const nlohmann::json old_full =
      old_text.empty() ? nlohmann::json::object() : nlohmann::json::parse(old_text);

  // Only tables someone subscribes to come here; their descriptions are kept after the first.
  auto table = schema_.table(db, schema, table_name);
  if (!table || table->primary_key.empty()) return;
  std::unique_lock lock(subscriptions_mutex_);
  // Read with the lock held, until the candidates are made.
  nlohmann::json record = nlohmann::json::object();
  if (op != "DELETE") {
    std::set<std::string> wanted(table->primary_key.begin(), table->primary_key.end());
    for (const auto& s : subscriptions_) {
      if (s.binding.filter && s.binding.schema == schema && s.binding.table == table_name) {
        wanted.insert(s.binding.filter->column);
      }
    }
    record = rowColumns(compact, wanted);
  }
  const nlohmann::json& row = op == "DELETE" ? old_full : record;
  std::vector<const Subscription*> matching;
  for (const auto& s : subscriptions_) {
    if (bindingMatches(s.binding, schema, table_name, op, row)) matching.push_back(&s);
  }
  if (matching.empty()) return;

  // The row as the decisions know it: its table and key values.
  std::string row_key = schema + "." + table_name;
  nlohmann::json key_values = nlohmann::json::object();
  for (const auto& column : table->primary_key) {
    const bool has = row.contains(column) && !row[column].is_null();
    row_key += "\n" + (has ? (row[column].is_string() ? row[column].get<std::string>()
                                                      : row[column].dump())
                           : std::string("\x01null"));
    key_values[column] = has ? row[column] : nlohmann::json();
  }
  std::shared_ptr<const AccessRow> row_ref;
  if (auto known = rows_.find(row_key); known != rows_.end()) row_ref = known->second;
  else row_ref = std::make_shared<const AccessRow>(AccessRow{schema, table_name, table->primary_key, key_values});

  // Who may see the row, by the table's own access rules under each subscriber's claims, decided
  // before (at the join, or with an earlier change) or asked now.
  const int64_t now = unixNow();
  std::map<std::pair<uint64_t, std::string>, std::pair<PhoenixVersion, std::vector<HeldChanges::Candidate>>>
      channels;
  std::vector<AccessQuestion> questions;
  bool any_possible = false;
  bool waits = false;
  // Those that name the row (a page's own channel) are looked at first and asked about in a round
  // of their own; the others (subscriptions to every row) follow once it is answered, so that its
  // answers wait neither for theirs nor behind them for the database's time.
  bool named_first = false;
  for (const bool naming : {true, false}) {
    for (const Subscription* m : matching) {
      if (m->pinned.has_value() != naming) continue;
      const Caller& caller = m->caller;
      if (m->expires_at && *m->expires_at <= static_cast<double>(now)) continue;
      // A deleted row can no longer be checked against the access rules.
      if (op == "DELETE" && caller.role != "service_role") continue;
      HeldChanges::Candidate c{m->binding_id, {}, HeldChanges::Verdict::kReadable};
      if (caller.role != "service_role") {
        switch (decisions_.state(m->binding_id, m->caller_stamp, row_key)) {
          case AccessDecisions::State::kReadable:
            break;
          case AccessDecisions::State::kHidden:
            continue;
          case AccessDecisions::State::kPending:
            c.key = {m->binding_id, m->caller_stamp, row_key};
            c.verdict = HeldChanges::Verdict::kWaiting;
            waits = true;
            break;
          case AccessDecisions::State::kUnknown:
            c.key = {m->binding_id, m->caller_stamp, row_key};
            c.verdict = HeldChanges::Verdict::kWaiting;
            questions.push_back({c.key, caller.role, m->claims_text, caller.session_id, row_ref});
            break;
        }
      }
      any_possible = true;
      auto& channel = channels[{m->connection, m->topic}];
      channel.first = m->version;
      channel.second.push_back(std::move(c));
    }
    if (naming && !questions.empty()) {
      named_first = true;
      ask(std::exchange(questions, {}), Round::kFirst);
    }
  }
  lock.unlock();
  if (decisions_.size() > AccessDecisions::kMaxKept) prune();
  if (!any_possible) return;
  // A change that waits for a decision deferred behind another round asks for it now.
  if (waits && !deferred_.empty()) submitRound(std::exchange(deferred_, {}), Tally::kNone);

  // The change's data, written once for every channel.
  nlohmann::json columns = nlohmann::json::array();
  for (const auto& c : table->columns) columns.push_back({{"name", c.name}, {"type", c.type}});
  nlohmann::json old_keys = nlohmann::json::object();
  if (op != "INSERT") {
    for (const auto& column : table->primary_key) {
      if (old_full.contains(column)) old_keys[column] = old_full[column];
    }
  }
  nlohmann::json data = {{"schema", schema}, {"table", table_name}, {"commit_timestamp", commit_ts},
                         {"type", op},       {"columns", columns},  {"errors", nullptr}};
  data["old_record"] = old_keys;
  auto data_text =
      std::make_shared<const std::string>(changeData(data, op != "DELETE" ? compact.text : ""));
  for (auto& [channel, entry] : channels) {
    held_.add(channel.first, channel.second, static_cast<int>(entry.first), data_text,
              std::move(entry.second), decisions_.epoch());
  }
  if (!questions.empty()) ask(std::move(questions), named_first ? Round::kLater : Round::kNow);
}

}  // namespace kinnest

#include "db.h"

#include <glib.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace kinnest {

namespace {

// A connection the server has closed (a restart, an administrator) looks fine until it is used;
// its socket is readable then, and reading shows the end.
bool stillUsable(PGconn* conn) {
  if (PQstatus(conn) != CONNECTION_OK) return false;
  pollfd pfd{PQsocket(conn), POLLIN, 0};
  if (poll(&pfd, 1, 0) > 0) {
    // Notifications stay queued for whoever listens on this connection.
    if (!PQconsumeInput(conn)) return false;
  }
  return PQstatus(conn) == CONNECTION_OK;
}

}  // namespace

namespace {
std::string quoteLiteral(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}
}  // namespace

Db Db::offline(std::string why) {
  Db db("");
  db.offline_ = std::move(why);
  return db;
}

void Db::ensureConnected() {
  if (!offline_.empty()) throw DbUnavailable(offline_);
  if (conn_ && stillUsable(conn_.get())) return;
  // Bounded by the conninfo's connect_timeout.
  conn_.reset(PQconnectdb(conninfo_.c_str()));
  if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK) {
    std::string message = conn_ ? PQerrorMessage(conn_.get()) : "out of memory";
    conn_.reset();
    if (health_) health_->unreachable(g_get_monotonic_time());
    throw DbUnavailable(message);
  }
  prepared_.clear();
  PQsetNoticeProcessor(
      conn_.get(), [](void*, const char*) {}, nullptr);
  // The name is ours, never outside input; quote_literal is still the safe way to write it.
  const std::string setup = "select set_config('application_name', " +
                            quoteLiteral(limits_.application_name) +
                            ", false); set statement_timeout = " + std::to_string(limits_.statement_ms);
  PgResult r(PQexec(conn_.get(), setup.c_str()));
  // From here on statements are sent without blocking, so that a database that stops answering
  // cannot hold a worker beyond the deadline.
  PQsetnonblocking(conn_.get(), 1);
}

namespace {

// Waits up to a second for `events` on the connection's socket; false once `deadline` has passed
// (or the wait itself failed).
bool waitFor(PGconn* conn, short events, int64_t deadline) {
  const int64_t left_ms = (deadline - g_get_monotonic_time()) / 1000;
  if (left_ms <= 0) return false;
  pollfd pfd{PQsocket(conn), events, 0};
  const int ready = poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left_ms, 1000)));
  if (ready < 0 && errno != EINTR) return false;
  return g_get_monotonic_time() < deadline;
}

// Statements a connection keeps prepared before it lets them all go: the data API's come in a
// few shapes, but a client can make up new ones.
constexpr size_t kMaxPrepared = 64;

// A message this large leaves its connection's buffers this large.
constexpr size_t kLargeMessage = 1024 * 1024;

}  // namespace

bool Db::flushAll(int64_t deadline) {
  PGconn* conn = conn_.get();
  for (;;) {
    const int flushed = PQflush(conn);
    if (flushed == 0) return true;
    if (flushed < 0) return false;
    if (!waitFor(conn, POLLOUT | POLLIN, deadline)) {
      conn_.reset();
      throw DbUnavailable("the database did not take the statement in time");
    }
    if (!PQconsumeInput(conn)) return false;
  }
}

bool Db::awaitResult(int64_t deadline) {
  PGconn* conn = conn_.get();
  while (PQisBusy(conn)) {
    if (!waitFor(conn, POLLIN, deadline)) {
      conn_.reset();
      throw DbUnavailable("the database did not answer in time");
    }
    if (!PQconsumeInput(conn)) return false;
  }
  return true;
}

PGresult* Db::send(const std::string& sql, const Params* params) {
  PGconn* conn = conn_.get();
  int sent = 0;
  if (!params) {
    sent = PQsendQuery(conn, sql.c_str());
  } else {
    std::vector<const char*> values;
    values.reserve(params->size());
    for (const auto& p : *params) values.push_back(p ? p->c_str() : nullptr);
    sent = PQsendQueryParams(conn, sql.c_str(), static_cast<int>(params->size()), nullptr,
                             values.data(), nullptr, nullptr, 0);
    noteSize(*params);
  }
  if (!sent) return nullptr;
  // The database cancels a statement itself after statement_ms; this deadline is for when it
  // cannot (stopped, or unreachable).
  const int64_t deadline = g_get_monotonic_time() + (int64_t{limits_.statement_ms} + 1000) * 1000;
  if (!flushAll(deadline)) return nullptr;
  PgResult last;
  PgResult error;
  for (;;) {
    if (!awaitResult(deadline)) return error.release();
    PGresult* r = PQgetResult(conn);
    if (!r) break;
    const auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !error) {
      error.reset(r);
      continue;
    }
    noteSize(r);
    last.reset(r);
  }
  if (error) return error.release();
  return last.release();
}

std::vector<PgResult> Db::sendTogether(const std::vector<Statement>& statements,
                                       std::vector<Command>& commands, bool& answered) {
  PGconn* conn = conn_.get();
  std::vector<PgResult> results;
  commands.clear();
  answered = false;
  if (!PQenterPipelineMode(conn)) {
    conn_.reset();
    return results;
  }
  const int n = static_cast<int>(statements.size());
  bool sent = PQsendQueryParams(conn, "begin", 0, nullptr, nullptr, nullptr, nullptr, 0);
  commands.push_back({-1, ""});
  std::vector<const char*> values;
  for (int i = 0; i < n && sent; ++i) {
    const Statement& st = statements[static_cast<size_t>(i)];
    const int count = static_cast<int>(st.params.size());
    std::string name;
    if (auto it = prepared_.find(st.sql); it != prepared_.end()) {
      name = it->second;
    } else {
      name = "kinnest_" + std::to_string(++prepared_serial_);
      sent = PQsendPrepare(conn, name.c_str(), st.sql.c_str(), count, nullptr);
      commands.push_back({i, name});
    }
    values.clear();
    for (const auto& p : st.params) values.push_back(p ? p->c_str() : nullptr);
    sent = sent && PQsendQueryPrepared(conn, name.c_str(), count, values.data(), nullptr,
                                       nullptr, 0);
    noteSize(st.params);
    commands.push_back({i, ""});
  }
  sent = sent && PQsendQueryParams(conn, "commit", 0, nullptr, nullptr, nullptr, nullptr, 0);
  commands.push_back({n, ""});
  sent = sent && PQpipelineSync(conn);
  // A timeout below drops the connection, pipeline and all.
  const int64_t deadline =
      g_get_monotonic_time() + (int64_t{limits_.statement_ms} * std::max(n, 1) + 1000) * 1000;
  if (!sent || !flushAll(deadline)) {
    conn_.reset();
    return results;
  }
  // Each command answers with one result and then a null; the sync with one result of its own.
  for (size_t c = 0; c <= commands.size(); ++c) {
    PgResult result;
    for (;;) {
      if (!awaitResult(deadline)) {
        conn_.reset();
        return results;
      }
      PGresult* r = PQgetResult(conn);
      if (!r && c == commands.size()) {
        // Where the sync's answer belongs, nothing: the connection broke.
        conn_.reset();
        return results;
      }
      if (!r) break;
      const auto status = PQresultStatus(r);
      if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) answered = true;
      if (status == PGRES_PIPELINE_SYNC) {
        PQclear(r);
        break;
      }
      noteSize(r);
      if (!result) result.reset(r);
      else PQclear(r);
    }
    if (c < commands.size()) results.push_back(std::move(result));
  }
  if (!PQexitPipelineMode(conn)) conn_.reset();
  return results;
}

std::vector<PgResult> Db::transactionInOneTrip(const std::vector<Statement>& statements) {
  ensureConnected();
  if (prepared_.size() + statements.size() > kMaxPrepared) {
    execSimple("deallocate all");
    prepared_.clear();
  }
  const bool first = first_in_job_;
  first_in_job_ = false;
  std::vector<Command> commands;
  bool answered = false;
  std::vector<PgResult> results = sendTogether(statements, commands, answered);
  // As in run(): a pooled connection the database dropped is found out on its first use in a
  // job (its last word may be the notice that it is being shut down), and as long as not even
  // the transaction's begin was answered, nothing of the job has run.
  if (first && !answered && (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK)) {
    conn_.reset();
    ensureConnected();
    results = sendTogether(statements, commands, answered);
  }
  if (!conn_ || results.size() != commands.size()) fail(nullptr);
  // Names of statements prepared now, whatever became of the transaction.
  for (size_t c = 0; c < commands.size(); ++c) {
    if (!commands[c].prepare.empty() && results[c] &&
        PQresultStatus(results[c].get()) == PGRES_COMMAND_OK) {
      prepared_[statements[static_cast<size_t>(commands[c].statement)].sql] = commands[c].prepare;
    }
  }
  std::vector<PgResult> answers;
  for (size_t c = 0; c < commands.size(); ++c) {
    const auto status = results[c] ? PQresultStatus(results[c].get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      // The first failure; the commands after it were skipped. The transaction it was in ends
      // here.
      if (PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) rollbackQuietly();
      fail(results[c].release(), commands[c].statement);
    }
    if (commands[c].prepare.empty() && commands[c].statement >= 0 &&
        commands[c].statement < static_cast<int>(statements.size())) {
      answers.push_back(std::move(results[c]));
    }
  }
  if (health_) health_->reachable(g_get_monotonic_time());
  return answers;
}

void Db::fail(PGresult* result, int statement) {
  PgResult owned(result);
  if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK) {
    std::string message = conn_ ? PQerrorMessage(conn_.get()) : "no connection";
    conn_.reset();
    if (health_) health_->unreachable(g_get_monotonic_time());
    throw DbUnavailable(message);
  }
  auto field = [&](int code) {
    const char* v = result ? PQresultErrorField(result, code) : nullptr;
    return std::string(v ? v : "");
  };
  std::string state = field(PG_DIAG_SQLSTATE);
  std::string message = field(PG_DIAG_MESSAGE_PRIMARY);
  if (message.empty()) message = PQerrorMessage(conn_.get());
  // The server is shutting down or restarting: treat as unavailable.
  if (state == "57P01" || state == "57P02" || state == "57P03" || state.rfind("08", 0) == 0) {
    conn_.reset();
    throw DbUnavailable(message);
  }
  DbError error(state, message, field(PG_DIAG_MESSAGE_DETAIL), field(PG_DIAG_MESSAGE_HINT));
  error.statement = statement;
  throw error;
}

PGresult* Db::run(const std::string& sql, const Params* params) {
  ensureConnected();
  PGresult* r = send(sql, params);
  const bool first = first_in_job_;
  first_in_job_ = false;
  // A pooled connection the database dropped (a restart) is found out on its first use in a
  // job; nothing of the job has run yet, so connecting again and repeating is safe.
  if (first && (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK)) {
    PQclear(r);
    conn_.reset();
    ensureConnected();
    r = send(sql, params);
  }
  const auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(r);
  if (health_) health_->reachable(g_get_monotonic_time());
  return r;
}

PgResult Db::exec(const std::string& sql, const Params& params) {
  return PgResult(run(sql, &params));
}

void Db::execSimple(const std::string& sql) { PQclear(run(sql, nullptr)); }

void Db::noteSize(const Params& params) {
  size_t bytes = 0;
  for (const auto& p : params) bytes += p ? p->size() : 0;
  if (bytes >= kLargeMessage) carried_large_ = true;
}

void Db::noteSize(const PGresult* result) {
  if (carried_large_ || !result) return;
  size_t bytes = 0;
  const int rows = PQntuples(result), columns = PQnfields(result);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      bytes += static_cast<size_t>(PQgetlength(result, row, column));
    }
  }
  if (bytes >= kLargeMessage) carried_large_ = true;
}

void Db::renewQuietly() {
  conn_.reset();
  carried_large_ = false;
  try {
    ensureConnected();
  } catch (const DbUnavailable&) {
    // Reported to the health watch; the next job's statement connects again.
  }
}

void Db::rollbackQuietly() {
  if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK) return;
  try {
    PQclear(send("rollback", nullptr));
  } catch (const DbUnavailable&) {
    // The connection is gone with the transaction.
  }
}

std::string cell(const PgResult& r, int row, int col) {
  const char* v = PQgetvalue(r.get(), row, col);
  return std::string(v, static_cast<size_t>(PQgetlength(r.get(), row, col)));
}

bool isNull(const PgResult& r, int row, int col) { return PQgetisnull(r.get(), row, col) != 0; }

void DbHealth::reachable(int64_t now_us) { last_answer_ = now_us; }
void DbHealth::unreachable(int64_t now_us) { last_failure_ = now_us; }
bool DbHealth::up(int64_t now_us, int64_t fresh_us) const {
  const int64_t answer = last_answer_, failure = last_failure_;
  return answer > failure && now_us - answer < fresh_us;
}

DbPool::DbPool(std::string conninfo, int size, DbLimits limits)
    : conninfo_(std::move(conninfo)), limits_(limits), jobs_(limits.per_caller) {
  for (int i = 0; i < size; ++i) workers_.emplace_back([this, i] { workerLoop(i); });
  probe_ = std::thread([this] { probeLoop(); });
  expiry_timer_ = g_timeout_add(
      250,
      +[](gpointer self) -> gboolean {
        static_cast<DbPool*>(self)->expireWaiting();
        return G_SOURCE_CONTINUE;
      },
      this);
}

DbPool::~DbPool() {
  if (expiry_timer_) g_source_remove(expiry_timer_);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  {
    std::lock_guard lock(mutex_);
    for (Idle* idle : idle_) idle->wake.notify_one();
  }
  probe_wake_.notify_all();
  for (auto& t : workers_) t.join();
  probe_.join();
}

void DbPool::submit(std::function<void(Db&)> work, std::function<void()> done,
                    std::string caller) {
  Idle* idle = nullptr;
  {
    std::lock_guard lock(mutex_);
    jobs_.push({std::move(work), std::move(done),
                std::unique_ptr<GMainContext, ContextUnref>(g_main_context_ref_thread_default())},
               std::move(caller), g_get_monotonic_time());
    idle = takeIdle();
  }
  if (idle) idle->wake.notify_one();
}

DbPool::Idle* DbPool::takeIdle() {
  if (idle_.empty()) return nullptr;
  Idle* idle = idle_.back();
  idle_.pop_back();
  idle->woken = true;
  return idle;
}

void DbPool::expireWaiting() {
  const int64_t limit = int64_t{limits_.wait_ms} * 1000;
  const int64_t now = g_get_monotonic_time();
  std::vector<Job> expired;
  {
    std::lock_guard lock(mutex_);
    expired = jobs_.expire(now, limit);
  }
  if (expired.empty()) return;
  g_warning("database: %zu requests waited more than %d ms for a connection", expired.size(),
            limits_.wait_ms);
  for (auto& job : expired) {
    Db offline = Db::offline("Every database connection is busy or the database is not answering");
    try {
      job.work(offline);
    } catch (const std::exception& e) {
      g_warning("database job failed: %s", e.what());
    }
    if (job.done) runInContext(job.context.get(), std::move(job.done));
  }
}

void DbPool::probeLoop() {
  // Its own connection and a short deadline: the pool's workers may all be waiting.
  Db db(conninfo_, DbLimits{1000, 0, limits_.application_name + " probe"});
  db.watchHealth(&health_);
  for (;;) {
    try {
      db.startJob();
      db.exec("select 1");
    } catch (const std::exception&) {
      // Recorded by the Db.
    }
    std::unique_lock lock(mutex_);
    if (probe_wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping_; })) {
      return;
    }
  }
}

namespace {
constexpr auto kIdleBeforeRenewal = std::chrono::seconds(2);
}  // namespace

void DbPool::workerLoop(int) {
  Db db(conninfo_, limits_);
  db.watchHealth(&health_);
  Idle self;  // lives as long as the worker; the pool's destructor joins it
  std::optional<std::string> ran;  // the caller of the job this worker ran last
  for (;;) {
    Job job;
    Idle* next = nullptr;
    {
      std::unique_lock lock(mutex_);
      if (ran) jobs_.finished(*ran);
      ran.reset();
      // Idle until a job may run (one held back for its caller is taken by the worker running
      // that caller's job), on the idle stack: the job goes to the worker that went idle last.
      while (!jobs_.runnable()) {
        if (stopping_) return;
        self.woken = false;
        idle_.push_back(&self);
        while (!self.woken && !stopping_) {
          if (self.wake.wait_for(lock, kIdleBeforeRenewal) != std::cv_status::timeout ||
              self.woken || stopping_ || !db.carriedLargeMessage()) {
            continue;
          }
          // A connection left with large buffers by a burst of large documents is made anew
          // once its worker has had nothing to do for a while. The worker keeps its place on the
          // idle stack meanwhile (the workers below it may not even have connected yet): a job
          // that wakes it waits for the new connection.
          lock.unlock();
          db.renewQuietly();
          lock.lock();
        }
        if (!self.woken) std::erase(idle_, &self);
      }
      auto taken = jobs_.take();
      job = std::move(taken->job);
      ran = std::move(taken->caller);
      // The caller this worker just finished with may have let a second job run.
      if (jobs_.runnable()) next = takeIdle();
    }
    if (next) next->wake.notify_one();
    db.startJob();
    try {
      job.work(db);
    } catch (const std::exception& e) {
      // Jobs answer their own failures; this only keeps an oversight from ending the process.
      g_warning("database job failed: %s", e.what());
    } catch (...) {
      g_warning("database job failed");
    }
    if (job.done) runInContext(job.context.get(), std::move(job.done));
  }
}

namespace {
// GLib hands a source from one thread to another under locks of its own, which ThreadSanitizer
// does not see (on Linux they are futexes, not pthread mutexes); a build under it is told of the
// hand-over here, so that what `fn` carries is not taken for a race.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
void handedOver(void* data) { __tsan_release(data); }
void takenOver(void* data) { __tsan_acquire(data); }
#else
void handedOver(void*) {}
void takenOver(void*) {}
#endif

gboolean runCallback(gpointer data) {
  takenOver(data);
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}
void deleteCallback(gpointer data) {
  takenOver(data);
  delete static_cast<std::function<void()>*>(data);
}
}  // namespace

void runOnMainLoop(std::function<void()> fn) { runInContext(nullptr, std::move(fn)); }

void runInContext(GMainContext* context, std::function<void()> fn) {
  // Always queued as a source of the context, which its thread's loop dispatches. (Invoking the
  // context directly would run `fn` on the calling thread whenever that thread manages to
  // acquire the context between two of its loop's iterations.) Ownership of `fn` passes to the
  // source, which frees it with deleteCallback, in the context's thread.
  auto heap = std::make_unique<std::function<void()>>(std::move(fn));
  handedOver(heap.get());
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, runCallback, heap.release(), deleteCallback);
  g_source_attach(source, context);
  g_source_unref(source);
}

}  // namespace kinnest

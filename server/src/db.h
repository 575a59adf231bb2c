// PostgreSQL access: one connection per worker thread, jobs queued from the main loop and their
// results handed back to it, so that no request waits for another's database work.
#pragma once

#include <glib.h>
#include <libpq-fe.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "job_queue.h"

namespace kinnest {

struct PgResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultFree>;

struct PgConnFree {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using PgConnPtr = std::unique_ptr<PGconn, PgConnFree>;

// A statement failed; the transaction is aborted.
struct DbError : std::runtime_error {
  std::string sqlstate, detail, hint;
  // In a transaction sent in one trip: which of its statements failed (their count: the commit).
  int statement = -1;
  DbError(std::string state, std::string message, std::string d, std::string h)
      : std::runtime_error(std::move(message)),
        sqlstate(std::move(state)),
        detail(std::move(d)),
        hint(std::move(h)) {}
};

// The database cannot be reached (or the connection broke).
struct DbUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Params = std::vector<std::optional<std::string>>;

struct Statement {
  std::string sql;
  Params params;
};

// Whether the database answered lately: set by every job and by a probe of its own, so that a
// health check can tell at once without waiting for the database itself.
class DbHealth {
 public:
  void reachable(int64_t now_us);
  void unreachable(int64_t now_us);
  // Up when the last word from the database was an answer and came within `fresh_us`.
  bool up(int64_t now_us, int64_t fresh_us) const;

 private:
  std::atomic<int64_t> last_answer_{0};
  std::atomic<int64_t> last_failure_{0};
};

// How long database work may take: a statement is cancelled by the database after
// `statement_ms`; a database that does not answer at all (stopped, hung) is given up on a second
// later, and the connection dropped.
struct DbLimits {
  int statement_ms = 10'000;
  int wait_ms = 5'000;  // in the pool's queue, before a job is answered as unavailable
  // What pg_stat_activity shows for the connections, so that each use is told apart.
  std::string application_name = "kinnest-household-server";
  // How many of one caller's jobs a pool runs at once (0: as many as it has connections).
  int per_caller = 0;
};

class Db {
 public:
  explicit Db(std::string conninfo, DbLimits limits = {})
      : conninfo_(std::move(conninfo)), limits_(limits) {}
  // A Db that reaches no database: every statement throws DbUnavailable with `why`.
  static Db offline(std::string why);

  // Connects when needed; throws DbUnavailable when the server cannot be reached.
  void ensureConnected();
  PgResult exec(const std::string& sql, const Params& params = {});
  void execSimple(const std::string& sql);  // no parameters, may hold several statements
  // Runs `body` in a transaction, rolling back on any exception (which is rethrown).
  template <typename F>
  auto transaction(F&& body) -> decltype(body()) {
    execSimple("begin");
    try {
      if constexpr (std::is_void_v<decltype(body())>) {
        body();
        execSimple("commit");
      } else {
        auto result = body();
        execSimple("commit");
        return result;
      }
    } catch (...) {
      rollbackQuietly();
      throw;
    }
  }
  void rollbackQuietly();
  // The statements as one transaction (begin, each of them, commit) sent together and answered
  // together: one round trip to the database, where transaction() takes one per statement. Each
  // statement is prepared once per connection and then only executed. Answers their results in
  // order; when one fails, those after it do not run, the transaction is rolled back and the
  // failure thrown (its `statement` says which one failed).
  std::vector<PgResult> transactionInOneTrip(const std::vector<Statement>& statements);
  // Marks the start of a job: its first statement may reconnect once.
  void startJob() { first_in_job_ = true; }
  PGconn* raw() { return conn_.get(); }
  // Reports every answer and every failure to reach the database to `health`.
  void watchHealth(DbHealth* health) { health_ = health; }
  void drop() { conn_.reset(); }
  // libpq keeps a connection's buffers as large as the largest message it carried: whether this
  // one carried a large one since it was made, and a fresh connection in its place (none when
  // the database cannot be reached; the next statement tries again).
  bool carriedLargeMessage() const { return carried_large_; }
  void renewQuietly();

 private:
  [[noreturn]] void fail(PGresult* result, int statement = -1);
  PGresult* run(const std::string& sql, const Params* params);
  // Sends the statement and waits for its result until the deadline; null when the connection
  // broke or the database did not answer in time (the connection is then dropped).
  PGresult* send(const std::string& sql, const Params* params);
  // One attempt of transactionInOneTrip: every command's result (begin, then per statement its
  // preparation when it is new and its execution, then commit), or fewer when the connection
  // broke; `answered` tells whether any of them succeeded.
  struct Command {
    int statement;       // -1: begin; statements.size(): commit
    std::string prepare;  // the name a new statement is prepared under; empty: an execution
  };
  std::vector<PgResult> sendTogether(const std::vector<Statement>& statements,
                                     std::vector<Command>& commands, bool& answered);
  // Hands libpq's output to the database / waits until a result can be read without blocking;
  // false when the connection broke. Both throw DbUnavailable once `deadline` has passed.
  bool flushAll(int64_t deadline);
  bool awaitResult(int64_t deadline);
  bool first_in_job_ = false;
  bool carried_large_ = false;
  void noteSize(const Params& params);
  void noteSize(const PGresult* result);
  // The statements prepared on this connection, by their text; forgotten with the connection.
  std::unordered_map<std::string, std::string> prepared_;
  unsigned long prepared_serial_ = 0;
  std::string conninfo_;
  DbLimits limits_;
  std::string offline_;  // set: no database (see offline())
  DbHealth* health_ = nullptr;
  PgConnPtr conn_;
};

std::string cell(const PgResult& r, int row, int col);
bool isNull(const PgResult& r, int row, int col);

class DbPool {
 public:
  DbPool(std::string conninfo, int size, DbLimits limits = {});
  ~DbPool();
  DbPool(const DbPool&) = delete;
  DbPool& operator=(const DbPool&) = delete;

  // Runs `work` on a worker thread with its connection; `done` then runs in the thread default
  // context of the thread that submitted the job (the main loop's, unless an HTTP thread did). A
  // job still queued after the wait limit runs on the main loop against an offline Db instead (its
  // first statement throws DbUnavailable), so that its caller hears within seconds. Jobs that
  // name their `caller` (a user's id) run at most DbLimits::per_caller at a time.
  void submit(std::function<void(Db&)> work, std::function<void()> done, std::string caller = {});
  const DbHealth& health() const { return health_; }

 private:
  struct ContextUnref {
    void operator()(GMainContext* c) const { g_main_context_unref(c); }
  };
  struct Job {
    std::function<void(Db&)> work;
    std::function<void()> done;
    // Where `done` runs: the thread default context of the thread that submitted the job.
    std::unique_ptr<GMainContext, ContextUnref> context;
  };
  // A worker waiting for a job, woken on its own so that the pool chooses which one.
  struct Idle {
    std::condition_variable wake;
    bool woken = false;
  };
  void workerLoop(int index);
  void probeLoop();
  void expireWaiting();  // main loop, every 250 ms
  // Takes the worker that went idle last off the idle stack, marked woken (mutex_ held); the
  // caller notifies it once the mutex is released. nullptr: none is idle.
  Idle* takeIdle();

  std::string conninfo_;
  DbLimits limits_;
  DbHealth health_;
  unsigned expiry_timer_ = 0;  // GLib source id
  std::condition_variable probe_wake_;  // apart from the workers' own
  std::thread probe_;
  std::mutex mutex_;
  // The idle workers, the one that went idle last at the back. A job goes to the most recently
  // used connection, so that a light load (one request at a time) keeps to the backend whose
  // plans and caches its earlier requests warmed, instead of going round every connection and
  // meeting each one cold.
  std::vector<Idle*> idle_;
  JobQueue<Job> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Schedules `fn` on the default main context (thread-safe).
void runOnMainLoop(std::function<void()> fn);
// Schedules `fn` on `context`, whichever thread runs it (thread-safe; nullptr: the default one).
// If the context is never run again, `fn` is dropped unrun when the context goes.
void runInContext(GMainContext* context, std::function<void()> fn);

}  // namespace kinnest

// PostgreSQL access: one connection per worker thread, jobs queued from the main loop and their
// results handed back to it, so that no request waits for another's database work.
#pragma once

#include <libpq-fe.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

class Db {
 public:
  explicit Db(std::string conninfo) : conninfo_(std::move(conninfo)) {}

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
  // Marks the start of a job: its first statement may reconnect once.
  void startJob() { first_in_job_ = true; }
  PGconn* raw() { return conn_.get(); }
  void drop() { conn_.reset(); }

 private:
  [[noreturn]] void fail(PGresult* result);
  PGresult* run(const std::string& sql, const Params* params);
  bool first_in_job_ = false;
  std::string conninfo_;
  PgConnPtr conn_;
};

std::string cell(const PgResult& r, int row, int col);
bool isNull(const PgResult& r, int row, int col);

class DbPool {
 public:
  DbPool(std::string conninfo, int size);
  ~DbPool();
  DbPool(const DbPool&) = delete;
  DbPool& operator=(const DbPool&) = delete;

  // Runs `work` on a worker thread with its connection; `done` then runs on the main loop.
  void submit(std::function<void(Db&)> work, std::function<void()> done);

 private:
  struct Job {
    std::function<void(Db&)> work;
    std::function<void()> done;
  };
  void workerLoop(int index);

  std::string conninfo_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Schedules `fn` on the default main context (thread-safe).
void runOnMainLoop(std::function<void()> fn);

}  // namespace kinnest

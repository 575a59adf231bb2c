#include "db.h"

#include <glib.h>
#include <poll.h>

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

void Db::ensureConnected() {
  if (conn_ && stillUsable(conn_.get())) return;
  conn_.reset(PQconnectdb(conninfo_.c_str()));
  if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK) {
    std::string message = conn_ ? PQerrorMessage(conn_.get()) : "out of memory";
    conn_.reset();
    throw DbUnavailable(message);
  }
  PQsetNoticeProcessor(
      conn_.get(), [](void*, const char*) {}, nullptr);
  PgResult r(PQexec(conn_.get(), "set application_name = 'kinnest-household-server'"));
}

void Db::fail(PGresult* result) {
  PgResult owned(result);
  if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK) {
    std::string message = conn_ ? PQerrorMessage(conn_.get()) : "no connection";
    conn_.reset();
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
  throw DbError(state, message, field(PG_DIAG_MESSAGE_DETAIL), field(PG_DIAG_MESSAGE_HINT));
}

PGresult* Db::run(const std::string& sql, const Params* params) {
  ensureConnected();
  auto attempt = [&]() -> PGresult* {
    if (!params) return PQexec(conn_.get(), sql.c_str());
    std::vector<const char*> values;
    values.reserve(params->size());
    for (const auto& p : *params) values.push_back(p ? p->c_str() : nullptr);
    return PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(params->size()), nullptr,
                        values.data(), nullptr, nullptr, 0);
  };
  PGresult* r = attempt();
  const bool first = first_in_job_;
  first_in_job_ = false;
  // A pooled connection the database dropped (a restart) is found out on its first use in a
  // job; nothing of the job has run yet, so connecting again and repeating is safe.
  if (first && PQstatus(conn_.get()) != CONNECTION_OK) {
    PQclear(r);
    conn_.reset();
    ensureConnected();
    r = attempt();
  }
  const auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(r);
  return r;
}

PgResult Db::exec(const std::string& sql, const Params& params) {
  return PgResult(run(sql, &params));
}

void Db::execSimple(const std::string& sql) { PQclear(run(sql, nullptr)); }

void Db::rollbackQuietly() {
  if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK) return;
  PQclear(PQexec(conn_.get(), "rollback"));
}

std::string cell(const PgResult& r, int row, int col) {
  const char* v = PQgetvalue(r.get(), row, col);
  return std::string(v, static_cast<size_t>(PQgetlength(r.get(), row, col)));
}

bool isNull(const PgResult& r, int row, int col) { return PQgetisnull(r.get(), row, col) != 0; }

DbPool::DbPool(std::string conninfo, int size) : conninfo_(std::move(conninfo)) {
  for (int i = 0; i < size; ++i) workers_.emplace_back([this, i] { workerLoop(i); });
}

DbPool::~DbPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : workers_) t.join();
}

void DbPool::submit(std::function<void(Db&)> work, std::function<void()> done) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(work), std::move(done)});
  }
  ready_.notify_one();
}

void DbPool::workerLoop(int) {
  Db db(conninfo_);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_ && jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    db.startJob();
    try {
      job.work(db);
    } catch (const std::exception& e) {
      // Jobs answer their own failures; this only keeps an oversight from ending the process.
      g_warning("database job failed: %s", e.what());
    } catch (...) {
      g_warning("database job failed");
    }
    if (job.done) runOnMainLoop(std::move(job.done));
  }
}

namespace {
gboolean runCallback(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}
void deleteCallback(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void runOnMainLoop(std::function<void()> fn) {
  // Always queued as a source of the default context, which the main loop dispatches. (Invoking
  // the context directly would run `fn` on the calling worker whenever that worker manages to
  // acquire the context between two main loop iterations.) Ownership of `fn` passes to the
  // source, which frees it with deleteCallback, on the main thread.
  auto heap = std::make_unique<std::function<void()>>(std::move(fn));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, runCallback, heap.release(), deleteCallback);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace kinnest

#include "db.h"

#include <glib.h>

namespace kinnest {

void Db::ensureConnected() {
  if (conn_ && PQstatus(conn_.get()) == CONNECTION_OK) return;
  conn_.reset(PQconnectdb(conninfo_.c_str()));
  if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK) {
    std::string message = conn_ ? PQerrorMessage(conn_.get()) : "out of memory";
    conn_.reset();
    throw DbUnavailable(message);
  }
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

PgResult Db::exec(const std::string& sql, const Params& params) {
  ensureConnected();
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  PGresult* r = PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(params.size()), nullptr,
                             values.data(), nullptr, nullptr, 0);
  const auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(r);
  return PgResult(r);
}

void Db::execSimple(const std::string& sql) {
  ensureConnected();
  PGresult* r = PQexec(conn_.get(), sql.c_str());
  const auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(r);
  PQclear(r);
}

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
    job.work(db);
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
  // Ownership passes to the GLib source, which frees it with deleteCallback.
  auto heap = std::make_unique<std::function<void()>>(std::move(fn));
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runCallback, heap.release(),
                             deleteCallback);
}

}  // namespace kinnest

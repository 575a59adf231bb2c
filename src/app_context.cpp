/*
 * Builds the data the shell starts with: icon, assets, allowed origins, per-user directories and
 * remembered notification grants. The worker variant runs the same creation on a thread with a
 * fixed stack size and blocks until it has finished. Errors travel back as a result value in a
 * shared job, and the waiting thread turns them into a fatal exit.
 */
#include "app_context.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app_origin.h"
#include "fatal.h"
#include "window_icon.h"

namespace kinnest {
namespace {

constexpr std::size_t kWorkerStack = 8 * 1024 * 1024;

Result<Done, std::string> ensure_directory(const std::string& dir) {
  // Succeeds when the directory already exists; mode 0700 applies just to directories created
  // here.
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    return "cannot create " + dir + ": " + std::strerror(errno);
  }
  return Done{};
}

// Lives on the stack of the waiting thread, which is sound because that thread joins before it
// returns. The result stays empty until run_job fills it.
struct Job {
  bool dev_server;
  std::optional<Result<AppContext, ContextError>> result;
};

void* run_job(void* data) {
  // Linux allows 15 characters for a thread name; this one has 14.
  pthread_setname_np(pthread_self(), "context-create");
  auto* job = static_cast<Job*>(data);
  // An exception leaving a thread's start function would terminate the process without a message,
  // so it is turned into a ContextError here.
  try {
    job->result = create_app_context(job->dev_server);
  } catch (const std::exception& e) {
    job->result = ContextError{e.what()};
  } catch (...) {
    job->result = ContextError{"unknown error"};
  }
  return nullptr;
}

}  // namespace

std::string notification_grants_path(const AppContext& context) {
  g_autofree char* path =
      g_build_filename(context.data_dir.c_str(), "notification-grants", nullptr);
  return path;
}

Result<AppContext, ContextError> create_app_context(bool dev_server) {
  AppContext context;
  context.window_icon_rgba = kWindowIconRgba;
  context.assets = embedded_assets();
  context.app_origins.emplace_back(kAppOrigin);
  if (dev_server) context.app_origins.emplace_back(kDevServerOrigin);

  g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), "kinnest", nullptr);
  g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), "kinnest", nullptr);
  context.data_dir = data_dir;
  context.cache_dir = cache_dir;
  // Both paths must be set in the context before this loop, and data_dir also before the grants
  // path is built from it.
  for (const std::string& dir : {context.data_dir, context.cache_dir}) {
    if (auto made = ensure_directory(dir); !made) return ContextError{made.error()};
  }

  g_autofree char* text = nullptr;
  g_autoptr(GError) error = nullptr;
  const std::string grants = notification_grants_path(context);
  // Parsing filters by app_origins, so the origins have to be filled in first. With dev_server
  // false, a stored grant for the dev server is therefore left out.
  if (g_file_get_contents(grants.c_str(), &text, nullptr, &error)) {
    // A missing file is the normal first run and gives no warning; grants then stay empty.
    context.notification_grants = parse_notification_grants(text, context.app_origins);
  } else if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
    // Unreadable grants only mean the page asks again.
    g_warning("Kinnest: cannot read %s: %s", grants.c_str(), error->message);
  }
  return context;
}

AppContext create_app_context_on_worker(bool dev_server) {
  Job job{dev_server, std::nullopt};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kWorkerStack) != 0 ||
      pthread_create(&thread, &attr, run_job, &job) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  // After the join the worker's write to job.result is visible here and nothing else uses the job.
  pthread_join(thread, nullptr);

  if (!job.result) fatal("the generated application context failed during creation");
  if (!job.result->ok()) {
    fatal("the generated application context failed during creation: " + job.result->error().message);
  }
  return std::move(*job.result).value();
}

}  // namespace kinnest

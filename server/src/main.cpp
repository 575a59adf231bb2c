// kinnest-household-server: the hosted backend's protocol subset on a local PostgreSQL.
#include <glib-unix.h>
#include <glib.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <iostream>

#include "app.h"
#include "realtime.h"
#include "secret_file.h"
#include "server.h"
#include "settings.h"
#include "smtp.h"

namespace {

// Every realtime socket and keep-alive connection holds a descriptor; the usual soft limit of
// 1024 is far below what the system allows this process.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  const rlim_t before = limit.rlim_cur;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) == 0) {
    g_message("descriptor limit raised from %llu to %llu", static_cast<unsigned long long>(before),
              static_cast<unsigned long long>(limit.rlim_cur));
  }
}

// Request bodies of megabytes pass through several threads' allocator arenas. glibc serves them
// from the heap once its mmap threshold has grown (it grows with every large block freed) and
// keeps the freed heap, so a burst of large documents left the process at its peak size. A fixed
// threshold gives large blocks their own mappings, which go back to the system when freed.
void boundAllocatorRetention() {
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kinnest;
  std::vector<std::string> args(argv + 1, argv + argc);
  SettingsParse parsed =
      parseSettings(args, [](const char* name) -> const char* { return std::getenv(name); },
                    readOwnerOnlyFile, unixNow());
  if (parsed.help) {
    std::cout << settingsUsage();
    return 0;
  }
  if (!parsed.settings) {
    std::cerr << "kinnest-household-server: " << parsed.error << "\n" << settingsUsage();
    return 2;
  }
  Settings settings = *parsed.settings;
  if (parsed.print_anon_key) {
    std::cout << anonKeyFor(settings.jwt_secret, unixNow()) << "\n";
    return 0;
  }
  // A conninfo of key=value pairs gets a short connect timeout, so that a stopped database
  // answers 503 quickly instead of holding requests.
  for (std::string* conninfo : {&settings.database, &settings.data_api_database}) {
    if (!conninfo->empty() && conninfo->find("connect_timeout") == std::string::npos &&
        conninfo->find("://") == std::string::npos) {
      *conninfo += " connect_timeout=" + std::to_string(settings.db_connect_timeout_seconds);
    }
  }
  if (settings.data_api_database.empty()) {
    settings.data_api_database = conninfoForUser(settings.database, "authenticator");
  }
  if (settings.allow_development_secret) {
    g_warning("running with the public development JWT secret: anyone can sign tokens for this "
              "server. Only the test stack runs like this.");
  }
  std::string outbox_token;
  if (!settings.outbox_token_file.empty()) {
    auto token = ensureOwnerOnlyToken(settings.outbox_token_file);
    if (!token) {
      std::cerr << "kinnest-household-server: --outbox-token-file " << settings.outbox_token_file
                << ": " << token.error().reason << "\n";
      return 2;
    }
    outbox_token = token.value();
  }
  raiseDescriptorLimit();
  boundAllocatorRetention();

  std::unique_ptr<SmtpRelay> relay;
  if (!settings.smtp_host.empty()) {
    relay = std::make_unique<SmtpRelay>(settings.smtp_host, settings.smtp_port, settings.smtp_from);
  }
  App app(settings, std::move(relay), outbox_token);
  RealtimeHub realtime(app.settings(), app.pool(), app.schema());
  HttpServer server(app, realtime);
  if (auto listening = server.listen(); !listening) {
    std::cerr << "kinnest-household-server: cannot listen on " << settings.listen_host << ":"
              << settings.listen_port << ": " << listening.error() << "\n";
    return 1;
  }
  g_message("listening on http://%s:%d (public URL %s)", settings.listen_host.c_str(),
            settings.listen_port, settings.public_url.c_str());

  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  auto quit = +[](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  g_main_loop_run(loop);
  g_message("stopping");
  return 0;
}

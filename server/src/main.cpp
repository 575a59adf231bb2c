// kinnest-household-server: the hosted backend's protocol subset on a local PostgreSQL.
#include <glib-unix.h>
#include <glib.h>

#include <cstdlib>
#include <iostream>

#include "app.h"
#include "realtime.h"
#include "server.h"
#include "settings.h"
#include "smtp.h"

int main(int argc, char** argv) {
  using namespace kinnest;
  std::vector<std::string> args(argv + 1, argv + argc);
  SettingsParse parsed =
      parseSettings(args, [](const char* name) -> const char* { return std::getenv(name); });
  if (parsed.help) {
    std::cout << settingsUsage();
    return 0;
  }
  if (!parsed.settings) {
    std::cerr << "kinnest-household-server: " << parsed.error << "\n" << settingsUsage();
    return 2;
  }
  Settings settings = *parsed.settings;
  // A conninfo of key=value pairs gets a short connect timeout, so that a stopped database
  // answers 503 quickly instead of holding requests.
  if (settings.database.find("connect_timeout") == std::string::npos &&
      settings.database.find("://") == std::string::npos) {
    settings.database += " connect_timeout=3";
  }
  if (settings.jwt_secret == kDevelopmentJwtSecret && settings.listens_beyond_loopback()) {
    g_warning(
        "listening on %s with the public development JWT secret: anyone can sign tokens for this "
        "server. Set --jwt-secret (KINNEST_SERVER_JWT_SECRET) and a matching --anon-key.",
        settings.listen_host.c_str());
  }

  std::unique_ptr<SmtpRelay> relay;
  if (!settings.smtp_host.empty()) {
    relay = std::make_unique<SmtpRelay>(settings.smtp_host, settings.smtp_port, settings.smtp_from);
  }
  App app(settings, std::move(relay));
  RealtimeHub realtime(app.settings(), app.pool(), app.schema());
  HttpServer server(app, realtime);
  std::string error;
  if (!server.listen(error)) {
    std::cerr << "kinnest-household-server: cannot listen on " << settings.listen_host << ":"
              << settings.listen_port << ": " << error << "\n";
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

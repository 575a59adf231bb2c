// Everything the shell needs before a window exists, built on a worker thread at start.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "asset_table.h"
#include "result.h"
#include "window_config.h"

namespace kinnest {

struct AppContext {
  AppIdentity identity;
  WindowConfig window;
  std::span<const std::uint8_t> window_icon_rgba;
  std::span<const Asset> assets;
  // Origins whose pages are the app's: the only ones that may keep the window, and the only
  // ones granted notifications.
  std::vector<std::string> app_origins;
  std::vector<std::string> notification_grants;  // remembered from earlier runs
  std::string data_dir;                          // persistent website data; the grant file
  std::string cache_dir;
};

struct ContextError {
  std::string message;
};

// Creates the per-user directories and reads the remembered grants. Safe off the main thread:
// it touches no GTK or WebKit object.
Result<AppContext, ContextError> create_app_context(bool dev_server);

// Path of the file that remembers notification grants between runs.
std::string notification_grants_path(const AppContext& context);

// Runs create_app_context on a thread with an 8 MiB stack named "context-create" and waits for
// it. Exits the process with status 101 when the thread cannot start or the context fails.
AppContext create_app_context_on_worker(bool dev_server);

}  // namespace kinnest

#include "software_drawing.h"

namespace kinnest {
namespace {

// Set once at start, before any other thread exists; read afterwards only.
std::vector<std::string>& own_names() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

std::vector<EnvironmentSetting> software_drawing_settings(bool without_acceleration) {
  if (!without_acceleration) return {};
  return {
      // GDK 3 opens no GL (no GLX visual probing); the shell draws no GL of its own.
      {"GDK_GL", "disable"},
      // WebKit hands the page's drawing over in shared memory, as it does anyway without
      // acceleration, instead of probing EGL for DMA-BUF buffers first.
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
  };
}

std::vector<std::string> set_unless_present(const std::vector<EnvironmentSetting>& settings) {
  std::vector<std::string> set;
  for (const EnvironmentSetting& setting : settings) {
    if (g_getenv(setting.name.c_str()) != nullptr) continue;
    g_setenv(setting.name.c_str(), setting.value.c_str(), FALSE);
    set.push_back(setting.name);
  }
  return set;
}

GAppLaunchContext* launch_context_without(const std::vector<std::string>& names) {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const std::string& name : names) g_app_launch_context_unsetenv(context, name.c_str());
  return context;
}

void apply_own_environment(const std::vector<EnvironmentSetting>& settings) {
  own_names() = set_unless_present(settings);
}

GAppLaunchContext* launch_context_for_other_programs() {
  return launch_context_without(own_names());
}

}  // namespace kinnest

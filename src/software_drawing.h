// A window whose page is drawn without hardware acceleration (the shipped policy) uses no OpenGL,
// yet GDK (choosing a visual for GL when it opens the display) and WebKit's DMA-BUF renderer
// (probing EGL for its buffers) would each load and set up Mesa's GL before the page could start
// loading. The shell turns both off for itself through their environment variables, before GTK
// starts, and takes them out again for the programs it opens (the browser, the file manager).
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace kinnest {

struct EnvironmentSetting {
  std::string name;
  std::string value;
  bool operator==(const EnvironmentSetting&) const = default;
};

// The settings a window drawn without hardware acceleration gets; none for any other policy.
std::vector<EnvironmentSetting> software_drawing_settings(bool without_acceleration);

// Sets each variable the environment does not hold yet (a value the user chose stands) and returns
// the names it set.
std::vector<std::string> set_unless_present(const std::vector<EnvironmentSetting>& settings);

// A launch context whose programs get the shell's environment without the variables in `names`.
GAppLaunchContext* launch_context_without(const std::vector<std::string>& names);

// For the shell's start: `set_unless_present`, remembering what it set for
// `launch_context_for_other_programs`. Call before GTK starts, from the main thread.
void apply_own_environment(const std::vector<EnvironmentSetting>& settings);

// The context every program the shell opens is launched with: without what `apply_own_environment` set.
GAppLaunchContext* launch_context_for_other_programs();

}  // namespace kinnest

// The one window, as fixed when the executable is built.
#pragma once

#include <string_view>

namespace kinnest {

struct AppIdentity {
  std::string_view product_name = "Kinnest";
  std::string_view version = "0.1.0";
  std::string_view identifier = "app.kinnest.Kinnest";
};

struct WindowConfig {
  std::string_view label = "main";
  std::string_view title = "Kinnest";
  int width = 1200;  // logical pixels, inner size
  int height = 800;
  int min_width = 480;
  int min_height = 600;
  bool resizable = true;
  bool decorated = true;
  bool zoom_shortcuts = false;
  bool scripts = true;
  bool ephemeral = false;
};

}  // namespace kinnest

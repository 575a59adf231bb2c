#include "launch_options.h"

#include <algorithm>

#include "app_origin.h"

namespace kinnest {

bool is_app_address(std::string_view arg) {
  // The address must lie on the app's origin; "kinnest://app@elsewhere/" does not.
  if (!arg.starts_with(std::string(kAppOrigin) + "/")) return false;
  return std::none_of(arg.begin(), arg.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ' ';
  });
}

namespace {

// A stray argument may be a sign-in link for some other place; its fragment and query can hold a
// session, which must not reach a log.
std::string loggable(std::string_view arg) {
  std::string out(arg.substr(0, arg.find_first_of("?#")));
  if (out.size() < arg.size()) out += "…";
  return out;
}

// A whole number from 1 to 3600.
std::optional<unsigned> positive_number(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 3600) return std::nullopt;
  return value;
}

}  // namespace

LaunchOptions parse_launch_options(std::span<const std::string_view> args, bool test_switches) {
  LaunchOptions options;
  for (std::string_view arg : args) {
    if (test_switches && arg == "--automation") {
      options.automation = true;
    } else if (test_switches && arg == "--bench-first-draw") {
      options.report_first_draw = true;
    } else if (test_switches && arg == "--bench-start-marks") {
      options.report_start_marks = true;
    } else if (test_switches && arg.starts_with("--hardware-acceleration=")) {
      options.hardware_acceleration = std::string(arg.substr(arg.find('=') + 1));
    } else if (test_switches && arg.starts_with("--feed-timeout-seconds=")) {
      if (auto seconds = positive_number(arg.substr(arg.find('=') + 1))) {
        options.feed_timeout_seconds = seconds;
      } else {
        options.ignored.push_back(std::string(arg));
      }
    } else if (test_switches && arg.starts_with("--feed-ca-file=") && arg.size() > 15) {
      options.feed_ca_file = std::string(arg.substr(15));
    } else if (!options.start_uri && is_app_address(arg)) {
      options.start_uri = std::string(arg);
    } else {
      options.ignored.push_back(loggable(arg));
    }
  }
  return options;
}

std::string to_dev_server_uri(std::string_view app_uri) {
  if (!app_uri.starts_with(kAppOrigin)) return std::string(kDevServerOrigin) + "/";
  return std::string(kDevServerOrigin) + std::string(app_uri.substr(kAppOrigin.size()));
}

}  // namespace kinnest

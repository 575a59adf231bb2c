// What the command line may ask of the shell: one kinnest://app/ address to open (the sign-in
// link comes back that way), and in the test build the automation switch.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kinnest {

struct LaunchOptions {
  std::optional<std::string> start_uri;  // a kinnest://app/ address, loaded instead of index.html
  bool automation = false;
  // Switches only the test build knows, for benchmarks: "--bench-first-draw",
  // "--bench-start-marks" and "--hardware-acceleration=always|never|on-demand".
  bool report_first_draw = false;
  bool report_start_marks = false;
  std::optional<std::string> hardware_acceleration;
  // "--feed-timeout-seconds=N" (test build): how long a feed download may take, so that tests of
  // the limit need not wait out the real one.
  std::optional<unsigned> feed_timeout_seconds;
  // "--feed-ca-file=PATH" (test build): certificates a feed host may use instead of the system's
  // trusted ones, so that tests can serve webcal:// feeds over HTTPS from this machine.
  std::optional<std::string> feed_ca_file;
  std::vector<std::string> ignored;  // for the log, already stripped of query and fragment
};

// `args` excludes the program name. `test_switches` is true only in the test build.
LaunchOptions parse_launch_options(std::span<const std::string_view> args, bool test_switches);

// Whether `arg` is an address on the app's own origin, without control characters or spaces.
bool is_app_address(std::string_view arg);

// The same address on the development server (path, query and fragment kept).
std::string to_dev_server_uri(std::string_view app_uri);

}  // namespace kinnest

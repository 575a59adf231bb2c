// The rules of one window per user and of closing that window, without GTK: what a second start
// tells the running one, and the order of a close that lets the page finish its push.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kinnest {

// The files beside the web view's data, in the user's own data directory: the lock held by the
// running shell, and the socket on which it takes the addresses of later starts.
struct InstancePaths {
  std::string lock;
  std::string socket;
};
InstancePaths instance_paths(std::string_view data_dir);

// Whether a path fits a Unix socket address (107 bytes and the terminating zero).
bool fits_unix_socket_path(std::string_view path);

// What a later start sends: "open <kinnest://app/ address>\n", or "raise\n" without one.
std::string handoff_line(const std::optional<std::string>& uri);

// A line as the running shell reads it (without its newline). Null for anything else, an address
// off the app's origin included; an empty `uri` asks only to bring the window forward.
struct Handoff {
  std::optional<std::string> uri;
};
std::optional<Handoff> parse_handoff_line(std::string_view line);

// Closing the window: the first request asks the page to finish (a push still waiting, the local
// store), the window closes when the page answers or the time is up, and requests in between wait.
enum class CloseStep { kAskPage, kWait, kClose };

class CloseSequence {
 public:
  // The user (or a signal) asked to close. `page_there` is false when there is no page to ask.
  CloseStep request(bool page_there);
  CloseStep page_answered();
  CloseStep time_up();
  bool closing() const { return state_ == State::kClosing; }

 private:
  enum class State { kOpen, kAsking, kClosing };
  State state_ = State::kOpen;
};

// How long the page may take to finish before the window closes regardless.
inline constexpr unsigned kCloseWaitMs = 5000;

}  // namespace kinnest

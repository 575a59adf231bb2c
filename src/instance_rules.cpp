#include "instance_rules.h"

#include "launch_options.h"

namespace kinnest {

InstancePaths instance_paths(std::string_view data_dir) {
  std::string base(data_dir);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return {base + "/instance.lock", base + "/instance.sock"};
}

bool fits_unix_socket_path(std::string_view path) { return !path.empty() && path.size() <= 107; }

std::string handoff_line(const std::optional<std::string>& uri) {
  if (uri && is_app_address(*uri)) return "open " + *uri + "\n";
  return "raise\n";
}

std::optional<Handoff> parse_handoff_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line == "raise") return Handoff{};
  constexpr std::string_view kOpen = "open ";
  if (line.starts_with(kOpen)) {
    const std::string_view uri = line.substr(kOpen.size());
    if (is_app_address(uri)) return Handoff{std::string(uri)};
  }
  return std::nullopt;
}

CloseStep CloseSequence::request(bool page_there) {
  switch (state_) {
    case State::kOpen:
      if (!page_there) {
        state_ = State::kClosing;
        return CloseStep::kClose;
      }
      state_ = State::kAsking;
      return CloseStep::kAskPage;
    case State::kAsking:
      return CloseStep::kWait;
    case State::kClosing:
      return CloseStep::kClose;
  }
  return CloseStep::kClose;
}

CloseStep CloseSequence::page_answered() {
  if (state_ != State::kAsking) return state_ == State::kClosing ? CloseStep::kWait : CloseStep::kWait;
  state_ = State::kClosing;
  return CloseStep::kClose;
}

CloseStep CloseSequence::time_up() { return page_answered(); }

}  // namespace kinnest

#include "notification_ledger.h"

#include <algorithm>

namespace kinnest {

std::string escape_notification_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool has_capability(const std::vector<std::string>& capabilities, std::string_view name) {
  return std::find(capabilities.begin(), capabilities.end(), name) != capabilities.end();
}

std::vector<std::string> flatten_actions(const std::vector<NotificationAction>& actions) {
  std::vector<std::string> flat;
  for (const NotificationAction& action : actions) {
    if (action.id.empty()) continue;
    flat.push_back(action.id);
    // A service that draws buttons needs a label; the click on the notification has none of
    // its own to show.
    flat.push_back(action.label.empty() && action.id == "default" ? "Open" : action.label);
  }
  return flat;
}

std::uint32_t NotificationLedger::replaces_id(std::string_view tag) const {
  if (tag.empty()) return 0;
  for (const auto& [id, shown] : shown_) {
    if (shown.tag == tag) return id;
  }
  return 0;
}

std::optional<std::uint64_t> NotificationLedger::shown(std::uint32_t id, std::string tag,
                                                       std::uint64_t key) {
  std::optional<std::uint64_t> replaced;
  // A service that could not replace gives a new id; the earlier one of the tag stays on screen
  // under its own id but is no longer the one the tag names.
  if (!tag.empty()) {
    for (auto& [other_id, other] : shown_) {
      if (other_id != id && other.tag == tag) other.tag.clear();
    }
  }
  if (auto it = shown_.find(id); it != shown_.end()) replaced = it->second.key;
  shown_[id] = Shown{std::move(tag), key};
  return replaced;
}

std::optional<std::uint64_t> NotificationLedger::key_of(std::uint32_t id) const {
  auto it = shown_.find(id);
  if (it == shown_.end()) return std::nullopt;
  return it->second.key;
}

std::optional<std::uint32_t> NotificationLedger::id_of(std::uint64_t key) const {
  for (const auto& [id, shown] : shown_) {
    if (shown.key == key) return id;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> NotificationLedger::closed(std::uint32_t id) {
  auto it = shown_.find(id);
  if (it == shown_.end()) return std::nullopt;
  const std::uint64_t key = it->second.key;
  shown_.erase(it);
  return key;
}

}  // namespace kinnest

// The bookkeeping of desktop notifications, free of D-Bus: which server id a notification tag
// holds (so that a later notification of the same tag replaces the earlier one instead of
// stacking), which of our senders a server id belongs to, and the text the server is sent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinnest {

// The body with &, < and > written as entities, for notification services that read a small
// subset of markup in the body ("body-markup" capability); otherwise a "<b>" typed by a user
// would turn into bold text or hide the rest of the body.
std::string escape_notification_markup(std::string_view text);

// Whether the capabilities a service answered GetCapabilities with include `name`.
bool has_capability(const std::vector<std::string>& capabilities, std::string_view name);

// The actions array of the Notify call: identifier and label, one after the other.
struct NotificationAction {
  std::string id;     // "default" is the click on the notification itself
  std::string label;  // shown by services that draw buttons; may be empty for "default"
};
std::vector<std::string> flatten_actions(const std::vector<NotificationAction>& actions);

// Server ids of the notifications on screen, by tag and by the sender's handle (`key`).
class NotificationLedger {
 public:
  // The server id to replace for a notification of `tag`: 0 (a new notification) when the tag
  // is empty or nothing of that tag is on screen.
  std::uint32_t replaces_id(std::string_view tag) const;

  // The server shows notification `id`, sent with `tag` for the sender's handle `key`. Returns
  // the handle it replaced, when the server reused the id of an earlier notification.
  std::optional<std::uint64_t> shown(std::uint32_t id, std::string tag, std::uint64_t key);

  // The sender's handle of notification `id`, when it is one of ours.
  std::optional<std::uint64_t> key_of(std::uint32_t id) const;

  // The server id the handle `key` is shown under.
  std::optional<std::uint32_t> id_of(std::uint64_t key) const;

  // Notification `id` is gone from the screen: forgets it, returns its handle.
  std::optional<std::uint64_t> closed(std::uint32_t id);

  std::size_t size() const { return shown_.size(); }

 private:
  struct Shown {
    std::string tag;
    std::uint64_t key;
  };
  std::map<std::uint32_t, Shown> shown_;
};

}  // namespace kinnest

/*
 * Sends notifications over the session bus one at a time, as a chain of asynchronous steps on the
 * main loop. send() queues and pump() moves things on: it waits for the bus, asks once for the
 * service's capabilities, then issues a Notify call whose answer calls pump() again. A handle is
 * our own number and an id is the server's; the ledger links the two once Notify has answered, and
 * callbacks_ is keyed by handle. The static callbacks get a bare pointer to the object, so a
 * cancelled result has to be recognised before that pointer is used.
 */
#include "desktop_notifications.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace kinnest {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// What on_notify needs once the queue entry is gone. The handle and tag are copies, while self is
// valid only if the call was not cancelled.
struct NotifyCall {
  DesktopNotifications* self;
  DesktopNotifications::Handle handle;
  std::string tag;
};

// Only the destructor cancels, so true means that the DesktopNotifications object no longer
// exists.
bool cancelled(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

}  // namespace

DesktopNotifications::DesktopNotifications(std::string app_name, std::string icon_name,
                                           std::span<const std::uint8_t> icon_pixels,
                                           int icon_size)
    : app_name_(std::move(app_name)),
      icon_name_(std::move(icon_name)),
      icon_pixels_(icon_pixels.begin(), icon_pixels.end()),
      icon_size_(icon_size) {
  // The pixels count only if they fill the square exactly: a 48 pixel icon needs 48 * 48 * 4 =
  // 9216 bytes. On a mismatch both fields are reset, and hints() then leaves the image out.
  if (icon_pixels_.size() != static_cast<std::size_t>(icon_size_) * icon_size_ * 4) {
    icon_pixels_.clear();
    icon_size_ = 0;
  }
  cancellable_ = adopt_ref(g_cancellable_new());
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), &DesktopNotifications::on_bus, this);
}

DesktopNotifications::~DesktopNotifications() {
  // Every call still on its way ends with G_IO_ERROR_CANCELLED and touches nothing of ours.
  g_cancellable_cancel(cancellable_.get());
  // Signal subscriptions are not covered by the cancellable and also hold a bare pointer to this
  // object, so they are removed here. Without a bus none were made.
  if (bus_) {
    g_dbus_connection_signal_unsubscribe(bus_.get(), action_subscription_);
    g_dbus_connection_signal_unsubscribe(bus_.get(), closed_subscription_);
  }
}

void DesktopNotifications::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    // Has to come before data is used: after a cancel it points to a destroyed object.
    if (cancelled(error)) return;
    auto* self = static_cast<DesktopNotifications*>(data);
    // Final for this object, as the bus is requested only in the constructor. From here on send()
    // hands out handles but stores nothing.
    self->unavailable_ = true;
    self->drop_queue("no session bus", error);
    return;
  }
  auto* self = static_cast<DesktopNotifications*>(data);
  self->bus_ = adopt_ref(bus);
  // Only the service's own signals count: the sender is matched against the owner of its name.
  self->action_subscription_ = g_dbus_connection_signal_subscribe(
      bus, kService, kInterface, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &DesktopNotifications::on_signal, self, nullptr);
  self->closed_subscription_ = g_dbus_connection_signal_subscribe(
      bus, kService, kInterface, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      &DesktopNotifications::on_signal, self, nullptr);
  // Notifications sent before the bus arrived are still waiting in the queue.
  self->pump();
}

// Called by pump() only while asking_ is false, so one question at most is under way.
void DesktopNotifications::ask_capabilities() {
  asking_ = true;
  g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
                         &DesktopNotifications::on_capabilities, this);
}

void DesktopNotifications::on_capabilities(GObject* bus, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply == nullptr && cancelled(error)) return;
  auto* self = static_cast<DesktopNotifications*>(data);
  self->asking_ = false;
  if (reply == nullptr) {
    // The service may be started later: the next notification asks again.
    self->drop_queue("no notification service", error);
    return;
  }
  // The format allocates just the array; the strings in it still belong to reply. Hence g_autofree
  // on the array alone, and copies of the names into the vector.
  g_autofree const char** names = nullptr;
  g_variant_get(reply, "(^a&s)", &names);
  std::vector<std::string> capabilities;
  for (const char** name = names; name && *name; ++name) capabilities.emplace_back(*name);
  self->markup_ = has_capability(capabilities, "body-markup");
  self->ready_ = true;
  self->pump();
}

// Empties the queue when nothing in it can be delivered, and erases the callbacks of those handles
// so that they don't pile up. Callbacks of notifications already on screen stay. The warning is
// logged once per object, however often this runs.
void DesktopNotifications::drop_queue(const char* why, const GError* error) {
  if (!warned_) {
    g_warning("Kinnest: desktop notifications cannot be shown (%s: %s)", why,
              error ? error->message : "unknown error");
    warned_ = true;
  }
  for (const Pending& pending : queue_) callbacks_.erase(pending.handle);
  queue_.clear();
}

// The handle is valid for close() straight away, even while the notification is queued. Callbacks
// are stored before pump() so that they are in place by the time the service answers.
DesktopNotifications::Handle DesktopNotifications::send(Notification notification,
                                                        OnAction on_action, OnClosed on_closed) {
  const Handle handle = next_handle_++;
  if (unavailable_) return handle;
  callbacks_[handle] = Callbacks{std::move(on_action), std::move(on_closed)};
  queue_.push_back(Pending{handle, std::move(notification)});
  pump();
  return handle;
}

// A handle can be in one of three states: queued, shown, or in flight with no id yet. Queued ones
// are just removed and shown ones are closed by id. An in-flight one is noted in closed_early_,
// and notified() closes it when the id arrives. An unknown or already closed handle does nothing.
void DesktopNotifications::close(Handle handle) {
  // Erased first, so a NotificationClosed signal that arrives later finds no on_closed to run.
  callbacks_.erase(handle);
  auto queued = std::find_if(queue_.begin(), queue_.end(),
                             [&](const Pending& p) { return p.handle == handle; });
  if (queued != queue_.end()) {
    queue_.erase(queued);
    return;
  }
  if (auto id = ledger_.id_of(handle)) {
    ledger_.closed(*id);
    close_on_server(*id);
  } else if (in_flight_ && handle == in_flight_handle_) {
    closed_early_.push_back(handle);
  }
}

void DesktopNotifications::close_on_server(std::uint32_t id) {
  if (!bus_) return;
  // No callback is given, so the answer is ignored and nothing waits for it.
  g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         cancellable_.get(), nullptr, nullptr);
}

// Returns a floating variant, which the Notify parameters in pump() take over.
GVariant* DesktopNotifications::hints() const {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Lets the desktop group the notifications under the app and find its icon.
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("kinnest"));
  if (icon_size_ > 0) {
    // Copies the pixels, with 1 as the size of one element in bytes.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon_pixels_.data(),
                                                icon_pixels_.size(), 1);
    // The fields are width, height, bytes per row, alpha present, bits per sample, channels and
    // data. A 48 pixel icon gives 48, 48, 192, TRUE, 8, 4.
    g_variant_builder_add(&hints, "{sv}", "image-data",
                          g_variant_new("(iiibii@ay)", icon_size_, icon_size_, icon_size_ * 4,
                                        TRUE, 8, 4, bytes));
  }
  return g_variant_builder_end(&hints);
}

// Sends the front of the queue if the bus is there and no Notify is outstanding; otherwise
// returns, and the callback of the step being waited for calls it again. It can therefore be
// called at any time.
void DesktopNotifications::pump() {
  if (!bus_ || in_flight_ || queue_.empty()) return;
  if (!ready_) {
    if (!asking_) ask_capabilities();
    return;
  }
  // Moved out before the entry is popped; n refers to this local, not to the queue.
  Pending next = std::move(queue_.front());
  queue_.pop_front();
  const Notification& n = next.notification;

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const std::string& item : flatten_actions(n.actions)) {
    g_variant_builder_add(&actions, "s", item.c_str());
  }
  // Only a service that reads markup gets escaped text; others would show the escapes literally.
  const std::string body = markup_ ? escape_notification_markup(n.body) : n.body;
  // replaces_id is looked up now rather than in send(), because an earlier notification of the
  // same tag may have got its id while this one was queued. The final -1 leaves the display time
  // to the service.
  GVariant* parameters =
      g_variant_new("(susssas@a{sv}i)", app_name_.c_str(), ledger_.replaces_id(n.tag),
                    icon_name_.c_str(), n.title.c_str(), body.c_str(), &actions, hints(), -1);
  in_flight_ = true;
  in_flight_handle_ = next.handle;
  // Released by on_notify, which every call reaches, also when cancelled.
  NotifyCall* call = std::make_unique<NotifyCall>(NotifyCall{this, next.handle, n.tag}).release();
  g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
                         &DesktopNotifications::on_notify, call);
}

void DesktopNotifications::on_notify(GObject* bus, GAsyncResult* result, gpointer data) {
  // Takes ownership before anything else, so the early return for a cancelled call frees it too.
  std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply == nullptr && cancelled(error)) return;
  DesktopNotifications* self = call->self;
  // Cleared on success and on refusal alike; otherwise pump() would never send again.
  self->in_flight_ = false;
  if (reply == nullptr) {
    g_warning("Kinnest: the notification service refused a notification: %s", error->message);
    self->callbacks_.erase(call->handle);
  } else {
    std::uint32_t id = 0;
    g_variant_get(reply, "(u)", &id);
    self->notified(call->handle, call->tag, id);
  }
  self->pump();
}

// Runs when the service has assigned an id. A handle closed in the meantime is taken off the
// screen at once and never enters the ledger. Otherwise the ledger records the id, and if it names
// another handle that this one replaced, that handle's callbacks are dropped.
void DesktopNotifications::notified(Handle handle, const std::string& tag, std::uint32_t id) {
  if (auto early = std::find(closed_early_.begin(), closed_early_.end(), handle);
      early != closed_early_.end()) {
    closed_early_.erase(early);
    close_on_server(id);
    return;
  }
  if (auto replaced = ledger_.shown(id, tag, handle); replaced && *replaced != handle) {
    callbacks_.erase(*replaced);
  }
}

void DesktopNotifications::on_signal(GDBusConnection*, const char*, const char*, const char*,
                                     const char* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  if (g_strcmp0(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    std::uint32_t id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto key = self->ledger_.key_of(id);
    // The signal carries only the server's id; one that the ledger doesn't know is ignored.
    if (!key) return;
    auto it = self->callbacks_.find(*key);
    if (it == self->callbacks_.end() || !it->second.on_action) return;
    // A copy: the callback may send or close notifications, which changes the table.
    OnAction on_action = it->second.on_action;
    on_action(action);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    std::uint32_t id = 0;
    std::uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    auto key = self->ledger_.closed(id);
    if (!key) return;
    auto it = self->callbacks_.find(*key);
    if (it == self->callbacks_.end()) return;
    // Moved out and erased before the call, so on_closed may itself send or close notifications
    // without disturbing the entry in use.
    OnClosed on_closed = std::move(it->second.on_closed);
    self->callbacks_.erase(it);
    if (on_closed) on_closed();
  }
}

}  // namespace kinnest

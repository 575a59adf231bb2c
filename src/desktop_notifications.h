// Desktop notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), sent asynchronously with GDBus.
//
//   DesktopNotifications notifications("Kinnest", "kinnest");
//   notifications.send({.title = "Saved", .body = "report.csv to Downloads",
//                       .actions = {{"default", ""}, {"open-folder", "Show in folder"}}},
//                      [](const std::string& action) { ... });
//
// Notifications of one non-empty tag replace each other on screen instead of stacking. Without a
// session bus or a notification service, sending does nothing (a warning is logged once).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "gobject_ptr.h"
#include "notification_ledger.h"

namespace kinnest {

class DesktopNotifications {
 public:
  struct Notification {
    std::string title;
    std::string body;  // plain text; escaped for services that read markup
    std::string tag;   // notifications of one tag replace each other; empty never replaces
    // {"default", ""} makes a click on the notification itself an action.
    std::vector<NotificationAction> actions;
  };
  // The identifier of the action the user chose.
  using OnAction = std::function<void(const std::string& action)>;
  // The notification left the screen (dismissed, expired or closed).
  using OnClosed = std::function<void()>;
  using Handle = std::uint64_t;

  // `icon_pixels` (RGBA, `icon_size` square) go along as the image, for desktops on which the
  // icon named `icon_name` is not installed.
  DesktopNotifications(std::string app_name, std::string icon_name,
                       std::span<const std::uint8_t> icon_pixels = {}, int icon_size = 0);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // Queues the notification and returns at once. The callbacks run on the main loop, never
  // after this object is gone; those of a notification replaced by a later one of its tag are
  // dropped.
  Handle send(Notification notification, OnAction on_action = {}, OnClosed on_closed = {});

  // Takes the notification off the screen (or out of the queue). on_closed does not run.
  void close(Handle handle);

 private:
  struct Pending {
    Handle handle;
    Notification notification;
  };
  struct Callbacks {
    OnAction on_action;
    OnClosed on_closed;
  };

  static void on_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_capabilities(GObject* bus, GAsyncResult* result, gpointer self);
  static void on_notify(GObject* bus, GAsyncResult* result, gpointer call);
  static void on_signal(GDBusConnection*, const char* sender, const char* path,
                        const char* interface, const char* signal, GVariant* parameters,
                        gpointer self);
  void ask_capabilities();
  void pump();
  void drop_queue(const char* why, const GError* error);
  void notified(Handle handle, const std::string& tag, std::uint32_t id);
  GVariant* hints() const;
  void close_on_server(std::uint32_t id);

  const std::string app_name_;
  const std::string icon_name_;
  std::vector<std::uint8_t> icon_pixels_;
  int icon_size_ = 0;

  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusConnection> bus_;
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;
  bool ready_ = false;   // the service's capabilities are known
  bool asking_ = false;  // GetCapabilities is on its way
  bool unavailable_ = false;
  bool warned_ = false;
  bool markup_ = false;

  // One Notify at a time, so that a notification's replaces_id is known before the next one of
  // its tag goes out.
  std::deque<Pending> queue_;
  bool in_flight_ = false;
  Handle in_flight_handle_ = 0;
  Handle next_handle_ = 1;
  std::map<Handle, Callbacks> callbacks_;
  std::vector<Handle> closed_early_;  // closed while their Notify was on its way
  NotificationLedger ledger_;
};

}  // namespace kinnest

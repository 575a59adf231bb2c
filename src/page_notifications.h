// The page's notifications (the web Notifications interface) shown through the desktop's
// notification service instead of WebKit's own sender: with the app's name and icon, one
// notification per tag on screen, and a click that brings the window forward and reaches the
// page as the notification's "click" event.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <string>

#include "desktop_notifications.h"
#include "gobject_ptr.h"

namespace kinnest {

class PageNotifications {
 public:
  PageNotifications(GtkWindow* window, WebKitWebView* view, DesktopNotifications& desktop);
  ~PageNotifications();
  PageNotifications(const PageNotifications&) = delete;
  PageNotifications& operator=(const PageNotifications&) = delete;

 private:
  using Handle = DesktopNotifications::Handle;
  struct Shown {
    GObjectPtr<WebKitNotification> notification;  // held while it is on screen
    SignalConnection closed;
  };

  static gboolean on_show(WebKitWebView*, WebKitNotification* notification, gpointer self);
  static void on_page_closed(WebKitNotification* notification, gpointer self);
  static gboolean on_closing_due(gpointer self);
  void activated(Handle handle, const std::string& action);
  std::optional<Handle> handle_of(WebKitNotification* notification) const;
  void forget(Handle handle);

  // Held: the window and its view are destroyed before the event loop ends, and the handlers
  // are disconnected after it.
  GObjectPtr<GtkWindow> window_;
  GObjectPtr<WebKitWebView> view_;
  DesktopNotifications& desktop_;
  SignalConnection show_handler_;
  // The page's notifications on the desktop, by their desktop handle.
  std::map<Handle, Shown> shown_;
  // Closed by the page, by tag, to be closed on the desktop unless a successor comes first.
  std::map<std::string, Handle> closing_;
  guint closing_timer_ = 0;
};

}  // namespace kinnest

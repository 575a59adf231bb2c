#include "page_notifications.h"

#include <memory>
#include <string>
#include <utility>

namespace kinnest {
namespace {

// How long a notification the page closed stays on the desktop, waiting for its successor.
constexpr guint kReplaceWindowMs = 250;

std::string desktop_tag(WebKitNotification* notification) {
  const char* tag = webkit_notification_get_tag(notification);
  // Without a tag of its own, a notification replaces nothing.
  return tag && *tag ? std::string("page:") + tag : std::string();
}

}  // namespace

PageNotifications::PageNotifications(GtkWindow* window, WebKitWebView* view,
                                     DesktopNotifications& desktop)
    : window_(add_ref(window)), view_(add_ref(view)), desktop_(desktop) {
  show_handler_ =
      connect_signal(view_.get(), "show-notification", &PageNotifications::on_show, this);
}

PageNotifications::~PageNotifications() {
  show_handler_.reset();
  if (closing_timer_ != 0) g_source_remove(closing_timer_);
  for (const auto& [tag, handle] : closing_) desktop_.close(handle);
  for (const auto& [handle, shown] : shown_) desktop_.close(handle);
}

std::optional<PageNotifications::Handle> PageNotifications::handle_of(
    WebKitNotification* notification) const {
  for (const auto& [handle, shown] : shown_) {
    if (shown.notification.get() == notification) return handle;
  }
  return std::nullopt;
}

gboolean PageNotifications::on_show(WebKitWebView*, WebKitNotification* notification,
                                    gpointer data) {
  auto* self = static_cast<PageNotifications*>(data);
  // WebKit shows a notification again under the same object when the page reuses it.
  if (auto earlier = self->handle_of(notification)) {
    self->desktop_.close(*earlier);
    self->forget(*earlier);
  }
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  DesktopNotifications::Notification desktop{
      .title = title ? title : "",
      .body = body ? body : "",
      .tag = desktop_tag(notification),
      .actions = {{"default", ""}},
  };
  // The earlier notification of this tag, closed by the page a moment ago, is replaced.
  if (!desktop.tag.empty()) self->closing_.erase(desktop.tag);

  // The handle is known only once send() returns; the callbacks run later, on the main loop.
  auto handle_box = std::make_shared<Handle>(0);
  const Handle handle = self->desktop_.send(
      std::move(desktop),
      [self, handle_box](const std::string& action) { self->activated(*handle_box, action); },
      [self, handle_box]() { self->forget(*handle_box); });
  *handle_box = handle;
  self->shown_[handle] =
      Shown{add_ref(notification),
            connect_signal(notification, "closed", &PageNotifications::on_page_closed, self)};
  return TRUE;  // shown here; WebKit's own sender stays out of it
}

void PageNotifications::activated(Handle handle, const std::string& action) {
  auto it = shown_.find(handle);
  if (it == shown_.end() || action != "default") return;
  gtk_window_present_with_time(window_.get(), GDK_CURRENT_TIME);
  gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
  // The page hears its notification's "click" event and takes the user there.
  webkit_notification_clicked(it->second.notification.get());
}

void PageNotifications::on_page_closed(WebKitNotification* notification, gpointer data) {
  auto* self = static_cast<PageNotifications*>(data);
  const auto handle = self->handle_of(notification);
  if (!handle) return;
  const std::string tag = desktop_tag(notification);
  self->forget(*handle);
  if (tag.empty()) {
    self->desktop_.close(*handle);
    return;
  }
  // WebKit (2.50) closes a page's notification just before it shows the next one of the same
  // tag. Closing it on the desktop at once would make the next one a new notification that
  // stacks; the close waits a moment, and a notification of the tag shown meanwhile takes the
  // earlier one's place on screen instead.
  if (auto pending = self->closing_.find(tag); pending != self->closing_.end()) {
    self->desktop_.close(pending->second);
  }
  self->closing_[tag] = *handle;
  if (self->closing_timer_ == 0) {
    self->closing_timer_ =
        g_timeout_add(kReplaceWindowMs, &PageNotifications::on_closing_due, self);
  }
}

gboolean PageNotifications::on_closing_due(gpointer data) {
  auto* self = static_cast<PageNotifications*>(data);
  self->closing_timer_ = 0;
  for (const auto& [tag, handle] : self->closing_) self->desktop_.close(handle);
  self->closing_.clear();
  return G_SOURCE_REMOVE;
}

void PageNotifications::forget(Handle handle) {
  // The connection goes before the reference.
  if (auto it = shown_.find(handle); it != shown_.end()) {
    it->second.closed.reset();
    shown_.erase(it);
  }
}

}  // namespace kinnest

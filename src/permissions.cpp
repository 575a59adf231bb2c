/*
 * Decides permission requests from the views it watches and keeps the origins allowed to notify.
 * The list starts with the grants in the app context and is handed to WebKit on each initialize
 * signal. An allowed request adds its origin to the list and rewrites the grants file. Both signal
 * handlers are static and reach the list through their data pointer.
 */
#include "permissions.h"

#include <algorithm>

#include "app_origin.h"

namespace kinnest {
namespace {

// Owns the list and the origins in it; one owner only.
struct OriginList {
  GList* list = nullptr;
  OriginList() = default;
  OriginList(const OriginList&) = delete;
  OriginList& operator=(const OriginList&) = delete;
  ~OriginList() {
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  }
};

}  // namespace

Permissions::Permissions(WebKitWebContext* context, const AppContext& app)
    : context_(context), app_(app), granted_(app.notification_grants) {
  // WebKit asks for the initial grants whenever it starts a web process.
  initialize_handler_ = g_signal_connect(context_, "initialize-notification-permissions",
                                         G_CALLBACK(&Permissions::on_initialize), this);
}

Permissions::~Permissions() { g_signal_handler_disconnect(context_, initialize_handler_); }

void Permissions::watch(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(&Permissions::on_request), this);
}

void Permissions::on_initialize(WebKitWebContext* context, gpointer data) {
  auto* self = static_cast<Permissions*>(data);
  OriginList allowed;
  for (const std::string& origin : self->granted_) {
    // Prepending spares a walk to the list's end; the reversed order has no bearing on which
    // origins are allowed.
    allowed.list =
        g_list_prepend(allowed.list, webkit_security_origin_new_for_uri((origin + "/").c_str()));
  }
  // `allowed` frees the list and its origins on return, so they stay alive during this call.
  webkit_web_context_initialize_notification_permissions(context, allowed.list, nullptr);
}

gboolean Permissions::on_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                 gpointer data) {
  auto* self = static_cast<Permissions*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const std::string origin = origin_of(uri ? uri : "");
  const bool app_page = std::find(self->app_.app_origins.begin(), self->app_.app_origins.end(),
                                  origin) != self->app_.app_origins.end();
  // Both conditions must hold: another kind of request from an app page is refused too.
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && app_page) {
    webkit_permission_request_allow(request);
    self->remember(origin);
  } else {
    g_message("Kinnest: refused a %s from %s", G_OBJECT_TYPE_NAME(request),
              origin.empty() ? "an unknown page" : origin.c_str());
    webkit_permission_request_deny(request);
  }
  // TRUE ends the signal's emission, so WebKit's default handler does not answer a second time.
  return TRUE;
}

void Permissions::remember(const std::string& origin) {
  // A page may ask again for a grant it has; the file is then left alone.
  if (std::find(granted_.begin(), granted_.end(), origin) != granted_.end()) return;
  granted_.push_back(origin);
  const std::string text = format_notification_grants(granted_);
  const std::string path = notification_grants_path(app_);
  g_autoptr(GError) error = nullptr;
  // The file is replaced as a whole. If that fails, the origin stays in `granted_` and counts for
  // this run.
  if (!g_file_set_contents(path.c_str(), text.c_str(), static_cast<gssize>(text.size()), &error)) {
    g_warning("Kinnest: cannot remember the notification grant: %s", error->message);
  }
}

}  // namespace kinnest

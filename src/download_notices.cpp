/*
 * Turns the path of a saved file into a notification, and a click on it into opening the folder.
 * The click arrives later through the callback given to send().
 */
#include "download_notices.h"

#include <gio/gio.h>

#include "download_name.h"
#include "software_drawing.h"

namespace kinnest {

void open_containing_folder(const std::string& path) {
  g_autofree char* folder = g_path_get_dirname(path.c_str());
  g_autoptr(GError) error = nullptr;
  g_autofree char* uri = g_filename_to_uri(folder, nullptr, &error);
  g_autoptr(GAppLaunchContext) launch = launch_context_for_other_programs();
  // If the URI could not be made, the launch is skipped and error still holds the first failure.
  if (!uri || !g_app_info_launch_default_for_uri(uri, launch, &error)) {
    g_warning("Kinnest: cannot open the folder %s: %s", folder, error ? error->message : "");
  }
}

void announce_saved_download(DesktopNotifications& notifications, const std::string& path) {
  g_autofree char* folder = g_path_get_dirname(path.c_str());
  DesktopNotifications::Notification notice;
  notice.title = saved_download_summary(path);
  notice.body = folder;
  // The click on the notification is its one action; services that draw buttons name it.
  notice.actions = {{"default", "Open folder"}};
  // The path is captured by value because the click can come long after this function has
  // returned.
  notifications.send(std::move(notice), [path](const std::string& action) {
    if (action == "default") open_containing_folder(path);
  });
}

}  // namespace kinnest

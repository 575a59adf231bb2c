// Tells the family where a download went: a desktop notification "Saved report.csv to Downloads"
// whose click (its one action, "Open folder") opens the folder in the file manager.
#pragma once

#include <string>

#include "desktop_notifications.h"

namespace kinnest {

void announce_saved_download(DesktopNotifications& notifications, const std::string& path);

// Opens the folder that holds `path` with the desktop's handler for folders.
void open_containing_folder(const std::string& path);

}  // namespace kinnest

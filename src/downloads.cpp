/*
 * Follows each WebKit download through its signals: started connects the handlers,
 * decide-destination picks a free path, and finished or failed gives it up again. The chosen path
 * is kept on the download object for the later handlers and in pending_ to keep other downloads
 * off it.
 */
#include "downloads.h"

#include <glib/gstdio.h>

#include <utility>

#include "download_name.h"

namespace kinnest {
namespace {

// Keys for data attached to the WebKitDownload, so no separate table of downloads is needed.
constexpr const char* kDestinationKey = "kinnest-destination";
// Set on a download that failed: WebKit emits "finished" after "failed" too.
constexpr const char* kFailedKey = "kinnest-failed";

}  // namespace

Downloads::Downloads(WebKitWebContext* context, OnSaved on_saved)
    : context_(context), on_saved_(std::move(on_saved)) {
  started_handler_ =
      g_signal_connect(context_, "download-started", G_CALLBACK(&Downloads::on_started), this);
}

Downloads::~Downloads() { g_signal_handler_disconnect(context_, started_handler_); }

std::string Downloads::folder() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir) {
    return dir;
  }
  g_autofree char* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  return fallback;
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  // Each download may outlive nothing of ours but the context; the handlers go with it.
  g_signal_connect(download, "decide-destination", G_CALLBACK(&Downloads::on_decide_destination),
                   self);
  g_signal_connect(download, "finished", G_CALLBACK(&Downloads::on_done), self);
  g_signal_connect(download, "failed", G_CALLBACK(&Downloads::on_failed), self);
}

// Returning TRUE tells WebKit that the signal was handled, also on the paths that cancel. Those
// return before a destination is stored, so on_done reports nothing as saved.
gboolean Downloads::on_decide_destination(WebKitDownload* download, const char* suggested,
                                          gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  const std::string dir = folder();
  if (g_mkdir_with_parents(dir.c_str(), 0755) != 0) {
    g_warning("Kinnest: cannot create the downloads folder %s", dir.c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  const std::string name = unique_download_name(
      safe_download_name(suggested ? suggested : ""), [&](const std::string& candidate) {
        g_autofree char* path = g_build_filename(dir.c_str(), candidate.c_str(), nullptr);
        // A name is taken if it is on disk or promised to a running download. With "report.csv" on
        // disk and "report (1).csv" pending, the result is "report (2).csv".
        return self->pending_.contains(path) || g_file_test(path, G_FILE_TEST_EXISTS);
      });
  g_autofree char* path = g_build_filename(dir.c_str(), name.c_str(), nullptr);
  g_autoptr(GError) error = nullptr;
  g_autofree char* uri = g_filename_to_uri(path, nullptr, &error);
  if (!uri) {
    g_warning("Kinnest: cannot save download as %s: %s", path, error->message);
    webkit_download_cancel(download);
    return TRUE;
  }
  self->pending_.insert(path);
  // The download owns this copy and frees it with g_free when it goes.
  g_object_set_data_full(G_OBJECT(download), kDestinationKey, g_strdup(path), g_free);
  // If another program creates the file after the check above, the download fails instead of
  // replacing it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_message("Kinnest: saving download to %s", path);
  return TRUE;
}

// Frees the name for later downloads. A download that was cancelled before it got a destination
// has no path, and nothing happens.
void Downloads::release(WebKitDownload* download) {
  if (const auto* path =
          static_cast<const char*>(g_object_get_data(G_OBJECT(download), kDestinationKey))) {
    pending_.erase(path);
  }
}

// Runs for failed downloads as well, so success means having a destination and no failure mark.
void Downloads::on_done(WebKitDownload* download, gpointer data) {
  auto* self = static_cast<Downloads*>(data);
  const auto* path =
      static_cast<const char*>(g_object_get_data(G_OBJECT(download), kDestinationKey));
  const bool saved = path && !g_object_get_data(G_OBJECT(download), kFailedKey);
  const std::string where = saved ? path : "";
  // Released before the callback, so that on_saved_ sees the path as no longer pending.
  self->release(download);
  if (saved && self->on_saved_) self->on_saved_(where);
}

void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer self) {
  // A cancelled download is not logged as a failure; where this class cancels one, it has already
  // logged why.
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    g_warning("Kinnest: download failed: %s", error->message);
  }
  // on_done only tests for non-null, so any non-zero value would do.
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
  static_cast<Downloads*>(self)->release(download);
}

}  // namespace kinnest

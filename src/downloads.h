// Files the page offers for download go to the user's Downloads folder, never over another file.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <set>
#include <string>

namespace kinnest {

class Downloads {
 public:
  // Called with the file's path once a download has been written completely.
  using OnSaved = std::function<void(const std::string& path)>;

  explicit Downloads(WebKitWebContext* context, OnSaved on_saved = {});
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // The XDG Downloads folder, or ~/Downloads when the user has none set.
  static std::string folder();

 private:
  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, const char* suggested,
                                        gpointer self);
  static void on_done(WebKitDownload* download, gpointer self);
  static void on_failed(WebKitDownload* download, GError* error, gpointer self);
  void release(WebKitDownload* download);

  WebKitWebContext* context_;
  OnSaved on_saved_;
  gulong started_handler_ = 0;
  // Destinations chosen for downloads still running: WebKit creates the file only later, and
  // two quick downloads of one name must not pick the same path.
  std::set<std::string> pending_;
};

}  // namespace kinnest

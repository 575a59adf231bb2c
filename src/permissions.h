// Notification permission: granted to the app's own pages, remembered between runs (WebKit
// forgets grants when the process ends), refused to everyone else. Every other permission
// request is refused.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "app_context.h"

namespace kinnest {

class Permissions {
 public:
  Permissions(WebKitWebContext* context, const AppContext& app);
  ~Permissions();
  Permissions(const Permissions&) = delete;
  Permissions& operator=(const Permissions&) = delete;

  // Answers the view's permission requests.
  void watch(WebKitWebView* view);

 private:
  static void on_initialize(WebKitWebContext* context, gpointer self);
  static gboolean on_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  void remember(const std::string& origin);

  WebKitWebContext* context_;
  const AppContext& app_;
  std::vector<std::string> granted_;
  gulong initialize_handler_ = 0;
};

}  // namespace kinnest

// The main window and its web view, created from the window table.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "app_context.h"

namespace kinnest {

struct ViewOptions {
  bool automation = false;         // the view is driven by WebDriver (test build)
  bool console_to_stderr = false;  // page console messages on the terminal (test build)
  bool report_first_draw = false;  // log when #root first has content (benchmarks)
  // Unset leaves WebKit's own default.
  std::optional<WebKitHardwareAccelerationPolicy> acceleration;
};

class MainWindow {
 public:
  MainWindow(const AppContext& app, WebKitWebContext* context, const ViewOptions& options);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return GTK_WINDOW(window_); }
  WebKitWebView* view() const { return view_; }
  void load(const std::string& uri);
  void show();
  // Destroying the window ends the event loop.
  void close();

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_title(WebKitWebView* view, GParamSpec*, gpointer self);
  static void on_zoom(WebKitWebView* view, GParamSpec*, gpointer);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_close(WebKitWebView*, gpointer self);
  static void on_crashed(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                         gpointer self);

  const AppContext& app_;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  int reloads_after_crash_ = 0;
};

}  // namespace kinnest

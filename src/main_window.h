// The main window and its web view, created from the window table.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "app_context.h"
#include "gobject_ptr.h"
#include "instance_rules.h"

namespace kinnest {

struct ViewOptions {
  bool automation = false;         // the view is driven by WebDriver (test build)
  bool console_to_stderr = false;  // page console messages on the terminal (test build)
  bool report_first_draw = false;  // log when #root first has content (benchmarks)
  bool report_start_marks = false;  // log where the page's start went (benchmarks)
  // Unset leaves WebKit's own default.
  std::optional<WebKitHardwareAccelerationPolicy> acceleration;
};

class MainWindow {
 public:
  MainWindow(const AppContext& app, WebKitWebContext* context, const ViewOptions& options);
  // Disconnects from the view and destroys the window if it is still there.
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return GTK_WINDOW(window_); }
  // Null once the window (and the view in it) is destroyed.
  WebKitWebView* view() const { return view_; }
  void load(const std::string& uri);
  void show();
  // Destroying the window ends the event loop.
  void close();
  // Closes the window once the page has finished its work (a push still waiting, the local store),
  // or after a few seconds; what closing the window by its title bar does, and SIGTERM.
  void request_close();
  // Brings the window forward (a later start handed its address over).
  void present();

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_title(WebKitWebView* view, GParamSpec*, gpointer self);
  static void on_zoom(WebKitWebView* view, GParamSpec*, gpointer);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_page_finished(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_close_time_up(gpointer self);
  static void on_close(WebKitWebView*, gpointer self);
  static void on_crashed(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                         gpointer self);

  // The view's handlers all point at this object; they are disconnected before the view goes (when
  // the window is destroyed, or with this object).
  void forget_view();

  const AppContext& app_;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;  // owned by the window
  SignalConnection window_destroyed_;
  SignalConnection window_delete_;
  CloseSequence closing_;
  GObjectPtr<GCancellable> close_cancellable_;
  guint close_timer_ = 0;
  std::vector<SignalConnection> view_handlers_;
  int reloads_after_crash_ = 0;
};

}  // namespace kinnest

#include "main_window.h"

#include <string>
#include <utility>

#include "app_origin.h"
#include "software_drawing.h"

namespace kinnest {
namespace {

// For benchmarks: reports once the page has drawn something into #root and a frame has passed
// ("kinnest-first-draw"), and again once the frame with a section is drawn ("kinnest-frame-draw",
// only for a signed-in page with a household).
constexpr const char* kFirstDrawProbe = R"js(
(() => {
  const report = (what) => requestAnimationFrame(() => setTimeout(() =>
      console.info(what + " " + Math.round(performance.now())), 0));
  const drawn = () => { const root = document.getElementById("root"); return root && root.firstChild; };
  const framed = () => document.querySelector("#root main [data-section]");
  let first = false;
  const observer = new MutationObserver(() => {
    if (!first && drawn()) { first = true; report("kinnest-first-draw"); }
    if (first && framed()) { observer.disconnect(); report("kinnest-frame-draw"); }
  });
  observer.observe(document, { childList: true, subtree: true });
})();
)js";

// For benchmarks: where the page's start went, in milliseconds from the navigation, logged once the
// start has settled: the navigation's milestones, the first paint WebKit reports, and the page's own
// marks (performance.mark "kinnest:..." at the steps of its start).
constexpr const char* kStartMarksReport = R"js(
addEventListener("load", () => setTimeout(() => {
  const at = (ms) => Math.round(ms * 10) / 10;
  const navigation = performance.getEntriesByType("navigation")[0];
  const report = {};
  if (navigation) {
    report.response = at(navigation.responseEnd);
    report.contentLoaded = at(navigation.domContentLoadedEventStart);
    report.load = at(navigation.loadEventStart);
  }
  for (const entry of performance.getEntriesByType("paint")) report[entry.name] = at(entry.startTime);
  for (const entry of performance.getEntriesByType("mark")) {
    if (entry.name.startsWith("kinnest:") && !(entry.name.slice(8) in report)) report[entry.name.slice(8)] = at(entry.startTime);
  }
  console.info("kinnest-start-marks " + JSON.stringify(report));
}, 1500));
)js";

// Asked of the page when the window is to close: write the local store now and finish a push that is
// still waiting (the page's own hook, where there is one), within the shell's time limit.
// WebKitGTK fires no pagehide when the window is destroyed, so the page would not learn of it.
constexpr const char* kFinishPage = R"js(
window.dispatchEvent(new Event("kinnest-save-now"));
if (typeof window.kinnestFinishSync !== "function") return true;
return await Promise.race([
  window.kinnestFinishSync(),
  new Promise((done) => setTimeout(() => done(false), 4000)),
]);
)js";

void open_in_browser(const char* uri) {
  g_autoptr(GAppLaunchContext) launch = launch_context_for_other_programs();
  g_app_info_launch_default_for_uri_async(
      uri, launch, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        g_autofree char* target = static_cast<char*>(data);
        g_autoptr(GError) error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          g_warning("Kinnest: cannot open %s in the browser: %s", target, error->message);
        }
      },
      g_strdup(uri));
}

// A test build's probe, run in the page's top frame before its own scripts.
void add_probe(WebKitWebView* view, const char* source) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  g_autoptr(WebKitUserScript) probe = webkit_user_script_new(
      source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(content, probe);
}

}  // namespace

MainWindow::MainWindow(const AppContext& app, WebKitWebContext* context, const ViewOptions& options)
    : app_(app) {
  const WindowConfig& config = app.window;
  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, config.scripts);
  if (options.acceleration) {
    webkit_settings_set_hardware_acceleration_policy(settings, *options.acceleration);
  }
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options.console_to_stderr);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                       settings, "is-controlled-by-automation", options.automation,
                                       nullptr));
  if (options.report_first_draw) add_probe(view_, kFirstDrawProbe);
  if (options.report_start_marks) add_probe(view_, kStartMarksReport);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const std::string title(config.title);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  gtk_window_set_role(GTK_WINDOW(window_), std::string(config.label).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
  // Sets the window manager's minimum-size hint and clamps GTK's own resizes.
  gtk_widget_set_size_request(window_, config.min_width, config.min_height);
  gtk_window_set_resizable(GTK_WINDOW(window_), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), config.decorated);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  window_destroyed_ = connect_signal(window_, "destroy", &MainWindow::on_destroy, this);
  window_delete_ = connect_signal(window_, "delete-event", &MainWindow::on_delete, this);
  close_cancellable_ = adopt_ref(g_cancellable_new());
  view_handlers_.push_back(connect_signal(view_, "decide-policy", &MainWindow::on_decide_policy, this));
  view_handlers_.push_back(connect_signal(view_, "notify::title", &MainWindow::on_title, this));
  if (!config.zoom_shortcuts) {
    view_handlers_.push_back(connect_signal(view_, "notify::zoom-level", &MainWindow::on_zoom, nullptr));
  }
  // window.close() from the page and the end of a WebDriver session both arrive here.
  view_handlers_.push_back(connect_signal(view_, "close", &MainWindow::on_close, this));
  view_handlers_.push_back(
      connect_signal(view_, "web-process-terminated", &MainWindow::on_crashed, this));
}

MainWindow::~MainWindow() {
  g_cancellable_cancel(close_cancellable_.get());
  if (close_timer_ != 0) g_source_remove(std::exchange(close_timer_, 0));
  forget_view();
  window_delete_.reset();
  // Without its handler: a window destroyed here is not the end of an event loop.
  window_destroyed_.reset();
  if (window_ != nullptr) gtk_widget_destroy(std::exchange(window_, nullptr));
}

void MainWindow::forget_view() {
  view_handlers_.clear();
  view_ = nullptr;
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  // "destroy" reaches this handler before the window's children are destroyed, so the view is still
  // there to disconnect from.
  auto* self = static_cast<MainWindow*>(data);
  self->forget_view();
  self->window_destroyed_.reset();
  self->window_delete_.reset();
  self->window_ = nullptr;
  g_cancellable_cancel(self->close_cancellable_.get());
  if (self->close_timer_ != 0) g_source_remove(std::exchange(self->close_timer_, 0));
  gtk_main_quit();
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<MainWindow*>(data)->request_close();
  return TRUE;  // the window goes once the page has finished
}

void MainWindow::request_close() {
  if (window_ == nullptr) return;
  switch (closing_.request(view_ != nullptr)) {
    case CloseStep::kWait:
      return;
    case CloseStep::kClose:
      close();
      return;
    case CloseStep::kAskPage:
      break;
  }
  close_timer_ = g_timeout_add(kCloseWaitMs, &MainWindow::on_close_time_up, this);
  webkit_web_view_call_async_javascript_function(view_, kFinishPage, -1, nullptr, nullptr, nullptr,
                                                 close_cancellable_.get(),
                                                 &MainWindow::on_page_finished, this);
}

void MainWindow::on_page_finished(GObject* view, GAsyncResult* result, gpointer data) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the window is gone
  auto* self = static_cast<MainWindow*>(data);
  if (error != nullptr) {
    g_message("Kinnest: the page did not finish before closing: %s", error->message);
  } else if (value != nullptr && jsc_value_is_boolean(value) && !jsc_value_to_boolean(value)) {
    g_message("Kinnest: closing with changes the household server does not hold yet");
  }
  if (self->closing_.page_answered() == CloseStep::kClose) {
    if (self->close_timer_ != 0) g_source_remove(std::exchange(self->close_timer_, 0));
    self->close();
  }
}

gboolean MainWindow::on_close_time_up(gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->close_timer_ = 0;
  g_message("Kinnest: closing without the page's answer");
  if (self->closing_.time_up() == CloseStep::kClose) self->close();
  return G_SOURCE_REMOVE;
}

void MainWindow::present() {
  if (window_ != nullptr) gtk_window_present(GTK_WINDOW(window_));
}

void MainWindow::load(const std::string& uri) {
  if (view_ != nullptr) webkit_web_view_load_uri(view_, uri.c_str());
}

void MainWindow::show() {
  if (window_ == nullptr) return;
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void MainWindow::close() {
  if (window_ == nullptr) return;
  GtkWidget* window = window_;
  window_ = nullptr;
  gtk_widget_destroy(window);
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own choice

  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const NavigationVerdict verdict = judge_navigation(uri ? uri : "", self->app_.app_origins);
  if (verdict == NavigationVerdict::kStay &&
      type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  // Only what the user asked for goes to the browser: a frame or script that heads elsewhere on
  // its own must not open browser windows.
  const bool by_user =
      webkit_navigation_action_is_user_gesture(action) ||
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (verdict == NavigationVerdict::kOpenInBrowser && by_user) {
    open_in_browser(uri);
  } else if (verdict != NavigationVerdict::kStay) {
    g_message("Kinnest: the window stays on the app; not loading %s",
              origin_of(uri ? uri : "").c_str());
  }
  return TRUE;
}

void MainWindow::on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (self->window_ == nullptr) return;
  const char* title = webkit_web_view_get_title(view);
  const std::string fallback(self->app_.window.title);
  gtk_window_set_title(GTK_WINDOW(self->window_), title && *title ? title : fallback.c_str());
}

void MainWindow::on_zoom(WebKitWebView* view, GParamSpec*, gpointer) {
  // The page is laid out for its own sizes; whatever changes the zoom (a key, a wheel, an
  // input method) is undone.
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

void MainWindow::on_close(WebKitWebView*, gpointer data) {
  static_cast<MainWindow*>(data)->close();
}

void MainWindow::on_crashed(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  g_warning("Kinnest: the page's process ended unexpectedly (%s)",
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
  // Everything the page keeps is in local storage already; a reload brings it back. A page that
  // keeps crashing is left alone rather than restarted forever.
  if (self->reloads_after_crash_ < 3) {
    ++self->reloads_after_crash_;
    webkit_web_view_reload(view);
  }
}

}  // namespace kinnest

#include "lib.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <memory>
#include <variant>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_context.h"
#include "app_origin.h"
#include "app_scheme.h"
#include "asset_table.h"
#include "desktop_notifications.h"
#include "download_notices.h"
#include "downloads.h"
#include "fatal.h"
#include "feed_rules.h"
#include "gobject_ptr.h"
#include "launch_options.h"
#include "main_window.h"
#include "page_notifications.h"
#include "permissions.h"
#include "prepared_assets.h"
#include "script_dialogs.h"
#include "single_instance.h"
#include "software_drawing.h"
#include "window_icon.h"

#ifndef KINNEST_DEV_SERVER
#define KINNEST_DEV_SERVER 0
#endif
#ifndef KINNEST_TEST_BUILD
#define KINNEST_TEST_BUILD 0
#endif
// Chosen by bench/shell-startup.mjs: see bench/README.md.
#ifndef KINNEST_ACCELERATION_POLICY
#define KINNEST_ACCELERATION_POLICY WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
#endif

namespace kinnest {
namespace {

constexpr bool kDevServer = KINNEST_DEV_SERVER;
constexpr bool kTestBuild = KINNEST_TEST_BUILD;

// "default" leaves WebKit's own choice; nullopt inside means exactly that.
std::optional<std::optional<WebKitHardwareAccelerationPolicy>> parse_policy(
    const std::string& name) {
  if (name == "default") return std::optional<WebKitHardwareAccelerationPolicy>();
  if (name == "always") return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  if (name == "never") return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (name == "on-demand") return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
  G_GNUC_END_IGNORE_DEPRECATIONS
  return std::nullopt;
}

// The view's policy: the shipped one unless the test build's switch names another.
std::optional<WebKitHardwareAccelerationPolicy> view_policy(const LaunchOptions& options) {
  if (options.hardware_acceleration) {
    if (auto policy = parse_policy(*options.hardware_acceleration)) return *policy;
  }
  return KINNEST_ACCELERATION_POLICY;
}

#if KINNEST_TEST_BUILD
// WebDriver sessions: compiled into the test build only.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Kinnest");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  // The session drives the one window there is.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer window) -> WebKitWebView* {
                     return static_cast<MainWindow*>(window)->view();
                   }),
                   data);
}
#endif

struct StopRequest {
  MainWindow* window = nullptr;
  static gboolean on_signal(gpointer data) {
    if (auto* window = static_cast<StopRequest*>(data)->window) window->request_close();
    return G_SOURCE_CONTINUE;
  }
};

GdkPixbuf* window_icon(const AppContext& app) {
  return gdk_pixbuf_new_from_data(app.window_icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                  kWindowIconSize, kWindowIconSize, kWindowIconSize * 4, nullptr,
                                  nullptr);
}

}  // namespace

int run(int argc, char** argv) {
  // 1. The shell: the windowing toolkit on the main thread. The program name becomes the
  // window class, which the desktop entry matches, in the test build too.
  g_set_prgname("kinnest");
  g_set_application_name("Kinnest");
  // The page's files are decompressed on a thread of their own while GTK starts, ready before the page
  // asks for them (a page from the development server needs none of them).
  PreparedAssets prepared = kDevServer ? PreparedAssets() : PreparedAssets(embedded_assets());
  // Drawn without hardware acceleration, the window needs no GL: told before GTK and WebKit start
  // (GTK's own arguments, taken out below, do not name a policy).
  const std::vector<std::string_view> all_args(argv + 1, argv + argc);
  const auto policy = view_policy(parse_launch_options(all_args, kTestBuild));
  apply_own_environment(software_drawing_settings(policy == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER));
  if (!gtk_init_check(&argc, &argv)) {
    fatal("an error occurred while running the application: cannot open the display");
  }
  // SIGTERM (and Ctrl+C in a terminal) close the window like the user would. Installed at once,
  // so that a signal during start-up is held until the loop runs and then closes the window.
  StopRequest stop;
  const guint term_source = g_unix_signal_add(SIGTERM, &StopRequest::on_signal, &stop);
  const guint int_source = g_unix_signal_add(SIGINT, &StopRequest::on_signal, &stop);

  std::vector<std::string_view> args(argv + 1, argv + argc);
  const LaunchOptions options = parse_launch_options(args, kTestBuild);
  for (const std::string& ignored : options.ignored) {
    g_message("Kinnest: ignoring the command-line argument \"%s\"", ignored.c_str());
  }

  // 2. The context, built off the main thread and joined before any window exists.
  const AppContext app = create_app_context_on_worker(kDevServer);

  // One window per user: a later start hands its address to the running shell and ends, before it
  // touches the web view's data.
  InstanceClaim claim = claim_instance(app.data_dir, options.start_uri);
  std::unique_ptr<InstanceServer> instance;
  if (std::holds_alternative<HandedOver>(claim)) {
    g_source_remove(term_source);
    g_source_remove(int_source);
    return 0;
  }
  if (auto* failed = std::get_if<HandOverFailed>(&claim)) {
    fatal("another Kinnest window is running and did not answer: " + failed->reason);
  }
  if (auto* unavailable = std::get_if<InstanceUnavailable>(&claim)) {
    g_warning("Kinnest: running without the one-window guard: %s", unavailable->reason.c_str());
  } else {
    instance = std::move(std::get<std::unique_ptr<InstanceServer>>(claim));
  }

  // 3. The web context with persistent website data, and the app scheme.
  g_autoptr(WebKitWebsiteDataManager) data =
      webkit_website_data_manager_new("base-data-directory", app.data_dir.c_str(),
                                      "base-cache-directory", app.cache_dir.c_str(), nullptr);
  g_autoptr(WebKitWebContext) context = webkit_web_context_new_with_website_data_manager(data);
  if (context == nullptr) fatal("an error occurred while running the application: no web context");
  // One page that never navigates: no back-forward cache, no memory or disk cache of pages and
  // responses it will not load again (the household's document is fetched afresh at every start).
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  FeedSettings feeds;
  feeds.timeout_seconds = options.feed_timeout_seconds.value_or(kFeedTimeoutSeconds);
  feeds.ca_file = options.feed_ca_file.value_or("");
  register_app_scheme(context, app.assets, std::move(prepared), feeds);
  Permissions permissions(context, app);
  // The app's name and icon on every notification; the icon's pixels go along for desktops on
  // which the installed icon is missing.
  DesktopNotifications notifications("Kinnest", "kinnest", app.window_icon_rgba, kWindowIconSize);
  // A saved download is announced with where it went.
  Downloads downloads(context, [&notifications](const std::string& path) {
    announce_saved_download(notifications, path);
  });

  g_autoptr(GdkPixbuf) icon = window_icon(app);
  gtk_window_set_default_icon(icon);

  // 4. The window and its view.
  ViewOptions view;
  view.automation = options.automation;
  view.console_to_stderr = kTestBuild;
  view.report_first_draw = options.report_first_draw;
  view.report_start_marks = options.report_start_marks;
  view.acceleration = policy;
  if (options.hardware_acceleration && !parse_policy(*options.hardware_acceleration)) {
    g_message("Kinnest: unknown acceleration policy \"%s\"", options.hardware_acceleration->c_str());
  }
  MainWindow window(app, context, view);
  permissions.watch(window.view());
  PageNotifications page_notifications(window.window(), window.view(), notifications);
  ScriptDialogs script_dialogs(window.window(), window.view());
#if KINNEST_TEST_BUILD
  // Declared after the window, so it is disconnected before the window goes.
  SignalConnection automation;
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    automation = connect_signal(context, "automation-started", &on_automation_started, &window);
  }
#endif

  stop.window = &window;
  if (instance) {
    instance->on_open([&window](const std::optional<std::string>& uri) {
      if (uri) window.load(kDevServer ? to_dev_server_uri(*uri) : *uri);
      window.present();
    });
  }

  const std::string start = options.start_uri.value_or(std::string(kAppIndexUri));
  window.load(kDevServer ? to_dev_server_uri(start) : start);
  window.show();

  // 5. The event loop; 6. it ends when the window is destroyed.
  gtk_main();
  g_source_remove(term_source);
  g_source_remove(int_source);
  return 0;
}

}  // namespace kinnest

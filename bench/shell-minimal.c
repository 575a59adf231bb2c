/* The yardstick for the shell's start-up figures: the least a WebKitGTK window can do, one view
 * loading an empty page from a custom scheme. Reports its first drawing the way kinnest-test's
 * --bench-first-draw does.
 *   shell-minimal [--hardware-acceleration=always|never|on-demand] */
#include <string.h>
#include <glib-unix.h>
#include <signal.h>
#include <webkit2/webkit2.h>

static const char kPage[] = "<!doctype html><html><head><title>minimal</title></head><body></body></html>";

/* The listener waits for DOMContentLoaded, then for the next animation frame, then for a zero
   timeout set inside that frame, so the time is taken after the frame's callbacks have run.
   performance.now() counts milliseconds from the start of the navigation. */
static const char kProbe[] =
    "addEventListener('DOMContentLoaded', () => requestAnimationFrame(() => setTimeout(() =>"
    "  console.info('kinnest-first-draw ' + Math.round(performance.now())), 0)));";

static void answer(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  /* sizeof counts the closing NUL, so both lengths take one off. The stream borrows kPage without
     copying it and needs no free function, because the array is static. */
  GInputStream *stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

/* Destroying the window emits "destroy", which ends gtk_main, so SIGTERM leads to an ordinary
   return from main. */
static gboolean quit(gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
  return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  WebKitHardwareAccelerationPolicy policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  gboolean policy_set = FALSE;
  for (int i = 1; i < argc; i++) {
    const char *value = argv[i] + strlen("--hardware-acceleration=");
    if (strncmp(argv[i], "--hardware-acceleration=", strlen("--hardware-acceleration=")) != 0)
      continue;
    /* Set for "always" and for an unknown value too; both keep the initial ALWAYS. Without the
       option WebKit's own default stays in force. */
    policy_set = TRUE;
    if (strcmp(value, "never") == 0) policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (strcmp(value, "on-demand") == 0) policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bench", answer, NULL, NULL);
  WebKitSettings *settings = webkit_settings_new();
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  if (policy_set) webkit_settings_set_hardware_acceleration_policy(settings, policy);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  /* Injected at document start, so that the listener is in place before DOMContentLoaded fires. */
  WebKitUserScript *probe =
      webkit_user_script_new(kProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(content, probe);
  webkit_user_script_unref(probe);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "settings", settings, "user-content-manager", content,
                                            NULL));
  /* The view holds references of its own to both objects by now. */
  g_object_unref(settings);
  g_object_unref(content);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  /* GLib runs quit from the main loop and not inside the signal handler, where GTK calls would not
     be allowed. */
  g_unix_signal_add(SIGTERM, quit, window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

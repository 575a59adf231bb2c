// The page's alert() and confirm() as native GTK dialogs titled "Kinnest", modal to the window,
// with the page's message as their text; Escape answers no. The page waits for the answer as it
// does in a browser. Prompts and leave-page questions stay WebKit's own.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gobject_ptr.h"

namespace kinnest {

class ScriptDialogs {
 public:
  ScriptDialogs(GtkWindow* window, WebKitWebView* view);
  ~ScriptDialogs();
  ScriptDialogs(const ScriptDialogs&) = delete;
  ScriptDialogs& operator=(const ScriptDialogs&) = delete;

 private:
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static void on_response(GtkDialog* dialog, int response, gpointer script_dialog);

  // Held: the window and its view are destroyed before the event loop ends, and the handlers
  // are disconnected after it.
  GObjectPtr<GtkWindow> window_;
  GObjectPtr<WebKitWebView> view_;
  SignalConnection handler_;
};

}  // namespace kinnest

/*
 * Shows a page's script dialogs as GTK dialogs without blocking the main loop. The signal handler
 * gets the layout from `plan_script_dialog`, builds the dialog, ties a reference to the script
 * dialog to it and returns. The response handler stores the answer and destroys the GTK dialog,
 * which runs the cleanup that closes the script dialog. The answer must therefore be set before
 * the dialog is destroyed.
 */
#include "script_dialogs.h"

#include "script_dialog_plan.h"

namespace kinnest {
namespace {

constexpr const char* kScriptDialogKey = "kinnest-script-dialog";

// Closing the page's dialog lets the page go on with the answer set so far (false unless the
// user said yes). Runs when the native dialog goes away, whichever way it goes.
void finish_script_dialog(gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
}

ScriptDialogKind kind_of(WebKitScriptDialog* dialog) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      return ScriptDialogKind::kAlert;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      return ScriptDialogKind::kConfirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      return ScriptDialogKind::kPrompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      return ScriptDialogKind::kBeforeUnload;
  }
  // A type outside the known four counts as a prompt, which gets no plan and so is left to WebKit.
  return ScriptDialogKind::kPrompt;
}

}  // namespace

ScriptDialogs::ScriptDialogs(GtkWindow* window, WebKitWebView* view)
    : window_(add_ref(window)), view_(add_ref(view)) {
  handler_ = connect_signal(view_.get(), "script-dialog", &ScriptDialogs::on_script_dialog, this);
}

// Members go in reverse order: `handler_` first, while `view_` still holds the view it is
// connected to.
ScriptDialogs::~ScriptDialogs() = default;

gboolean ScriptDialogs::on_script_dialog(WebKitWebView*, WebKitScriptDialog* script_dialog,
                                         gpointer data) {
  auto* self = static_cast<ScriptDialogs*>(data);
  const auto plan =
      plan_script_dialog(kind_of(script_dialog), webkit_script_dialog_get_message(script_dialog));
  // FALSE passes the dialog on to WebKit's own handling.
  if (!plan) return FALSE;

  // The message goes in as an argument to "%s", so a text such as "50% off" is not read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(
      self->window_.get(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      plan->is_question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
      plan->text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), plan->title.c_str());
  for (std::size_t i = 0; i < plan->buttons.size(); ++i) {
    const DialogButton& button = plan->buttons[i];
    gtk_dialog_add_button(GTK_DIALOG(dialog), button.label.c_str(),
                          button.answer ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
  }
  // The response must belong to a button already added. For a confirm, index 1 is OK, whose answer
  // is true, so Return gives GTK_RESPONSE_OK.
  gtk_dialog_set_default_response(
      GTK_DIALOG(dialog),
      plan->buttons[plan->default_button].answer ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);

  // Answered asynchronously: the page's script waits in confirm() until the dialog is closed.
  g_object_set_data_full(G_OBJECT(dialog), kScriptDialogKey, webkit_script_dialog_ref(script_dialog),
                         &finish_script_dialog);
  // The bare pointer stays valid in the handler because the reference tied to the dialog lasts as
  // long as the dialog.
  g_signal_connect(dialog, "response", G_CALLBACK(&ScriptDialogs::on_response), script_dialog);
  gtk_widget_show(dialog);
  return TRUE;
}

void ScriptDialogs::on_response(GtkDialog* dialog, int response, gpointer data) {
  auto* script_dialog = static_cast<WebKitScriptDialog*>(data);
  // Escape and the window's close button give GTK_RESPONSE_DELETE_EVENT: no.
  if (webkit_script_dialog_get_dialog_type(script_dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    // Only a confirm carries a yes or no; an alert goes straight on to being closed.
    webkit_script_dialog_confirm_set_confirmed(script_dialog, response == GTK_RESPONSE_OK);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace kinnest

// What a page's alert or yes/no question looks like as a native dialog, free of GTK.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kinnest {

enum class ScriptDialogKind { kAlert, kConfirm, kPrompt, kBeforeUnload };

struct DialogButton {
  std::string label;
  bool answer;  // what pressing it answers: true is "yes" (OK)
};

struct ScriptDialogPlan {
  std::string title;  // the window's title
  std::string text;   // the page's message, shown as it stands (no markup)
  std::vector<DialogButton> buttons;
  std::size_t default_button;  // the one Return presses
  bool is_question;
  // Escape and closing the dialog answer false.
};

// The dialog for an alert or a confirm(); nullopt for the kinds WebKit keeps drawing itself.
std::optional<ScriptDialogPlan> plan_script_dialog(ScriptDialogKind kind, std::string_view message);

}  // namespace kinnest

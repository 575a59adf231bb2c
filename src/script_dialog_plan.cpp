#include "script_dialog_plan.h"

namespace kinnest {
namespace {

// GTK shows the text as it is, but a NUL would cut it short; other control characters than
// line breaks and tabs draw as boxes.
std::string printable(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (char c : message) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\n' && c != '\t') {
      out += ' ';
    } else if (u == 0x7f) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<ScriptDialogPlan> plan_script_dialog(ScriptDialogKind kind,
                                                   std::string_view message) {
  switch (kind) {
    case ScriptDialogKind::kAlert:
      return ScriptDialogPlan{"Kinnest", printable(message), {{"OK", true}}, 0, false};
    case ScriptDialogKind::kConfirm:
      return ScriptDialogPlan{
          "Kinnest", printable(message), {{"Cancel", false}, {"OK", true}}, 1, true};
    case ScriptDialogKind::kPrompt:
    case ScriptDialogKind::kBeforeUnload:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kinnest

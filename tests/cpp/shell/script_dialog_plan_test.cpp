/*
 * Checks the plan for a page's script dialogs, made as plain data before any window exists. A kind
 * and a message give a title, cleaned text, buttons with their answers and the default button. No
 * plan at all means the dialog is left to WebKit.
 */
#include "script_dialog_plan.h"

#include <gtest/gtest.h>

namespace kinnest {
namespace {

TEST(ScriptDialogPlan, AQuestionHasCancelAndOkTitledKinnestWithOkAsDefault) {
  const auto plan = plan_script_dialog(ScriptDialogKind::kConfirm, "Remove all checked items?");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->title, "Kinnest");
  EXPECT_EQ(plan->text, "Remove all checked items?");
  ASSERT_EQ(plan->buttons.size(), 2u);
  EXPECT_EQ(plan->buttons[0].label, "Cancel");
  EXPECT_FALSE(plan->buttons[0].answer);
  EXPECT_EQ(plan->buttons[1].label, "OK");
  EXPECT_TRUE(plan->buttons[1].answer);
  // The default is an index into the buttons, so it is followed to its answer here rather than
  // compared with a fixed position.
  EXPECT_TRUE(plan->buttons[plan->default_button].answer);
  EXPECT_TRUE(plan->is_question);
}

TEST(ScriptDialogPlan, AnAlertHasOneButton) {
  const auto plan = plan_script_dialog(ScriptDialogKind::kAlert, "Saved.");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->title, "Kinnest");
  ASSERT_EQ(plan->buttons.size(), 1u);
  EXPECT_EQ(plan->buttons[0].label, "OK");
  EXPECT_FALSE(plan->is_question);
}

TEST(ScriptDialogPlan, PromptsAndLeavePageQuestionsStayWebKits) {
  EXPECT_FALSE(plan_script_dialog(ScriptDialogKind::kPrompt, "Name?"));
  EXPECT_FALSE(plan_script_dialog(ScriptDialogKind::kBeforeUnload, ""));
}

TEST(ScriptDialogPlan, ShowsMarkupAsTextAndControlCharactersAsBlanks) {
  using namespace std::string_literals;
  // The NUL is added as a single character, because appending it inside a C string would end the
  // text there. The characters 0x01, 0x7f and NUL each become one blank, giving three before
  // "end", while the newline stays.
  const auto plan =
      plan_script_dialog(ScriptDialogKind::kConfirm, "<b>Remove</b>\n\"Milk\"?\x01\x7f"s + '\0' + "end");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->text, "<b>Remove</b>\n\"Milk\"?   end");
}

}  // namespace
}  // namespace kinnest

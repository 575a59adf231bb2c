/*
 * Checks how the shell turns off GL drawing for itself through environment variables without
 * passing that choice on to programs it starts. The settings are chosen from one flag, then set
 * only where the user has no value, and the names really set are left out of the launch context
 * for other programs. The tests change the real process environment, so the fixture removes its
 * variables after each one. The last test starts a real program to see what it receives.
 */
#include "software_drawing.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kinnest {
namespace {

// The environment of a launch context, as KEY=VALUE lines.
std::vector<std::string> environment_of(GAppLaunchContext* context) {
  // The returned array is the caller's and is freed on return, so each line is copied into a
  // string first.
  g_auto(GStrv) env = g_app_launch_context_get_environment(context);
  std::vector<std::string> lines;
  for (char** line = env; line != nullptr && *line != nullptr; ++line) lines.emplace_back(*line);
  return lines;
}

bool holds(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    // The "=" is part of the match, so a longer name that merely starts with this one does not
    // count.
    if (line.starts_with(name + "=")) return true;
  }
  return false;
}

// Variables of the test's own, removed again when it ends.
class SoftwareDrawingTest : public testing::Test {
 protected:
  // The environment belongs to the whole process; a variable left behind would look like the
  // user's own choice to the next test.
  void TearDown() override {
    for (const char* name : {"KINNEST_TEST_CHOSEN", "KINNEST_TEST_FRESH", "KINNEST_TEST_KEPT"}) {
      g_unsetenv(name);
    }
  }
};

TEST_F(SoftwareDrawingTest, OnlyAWindowWithoutAccelerationTurnsGlOff) {
  const std::vector<EnvironmentSetting> expected = {{"GDK_GL", "disable"},
                                                    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};
  EXPECT_EQ(software_drawing_settings(true), expected);
  EXPECT_TRUE(software_drawing_settings(false).empty());
}

TEST_F(SoftwareDrawingTest, AValueTheUserChoseStands) {
  g_setenv("KINNEST_TEST_CHOSEN", "always", TRUE);
  // The returned list names only what was really set. CHOSEN already had a value, so it keeps
  // "always" and is missing from the list, and only FRESH is reported.
  const auto set = set_unless_present({{"KINNEST_TEST_CHOSEN", "disable"}, {"KINNEST_TEST_FRESH", "1"}});
  EXPECT_EQ(set, std::vector<std::string>{"KINNEST_TEST_FRESH"});
  EXPECT_STREQ(g_getenv("KINNEST_TEST_CHOSEN"), "always");
  EXPECT_STREQ(g_getenv("KINNEST_TEST_FRESH"), "1");
}

TEST_F(SoftwareDrawingTest, OtherProgramsGetTheEnvironmentWithoutWhatTheShellSetForItself) {
  g_setenv("KINNEST_TEST_CHOSEN", "always", TRUE);
  g_setenv("KINNEST_TEST_KEPT", "yes", TRUE);
  // Only FRESH is new here, so only FRESH may be withheld later. The launch context below is made
  // without arguments and depends on what this call set, so the order matters.
  apply_own_environment({{"KINNEST_TEST_CHOSEN", "disable"}, {"KINNEST_TEST_FRESH", "1"}});
  ASSERT_STREQ(g_getenv("KINNEST_TEST_FRESH"), "1");

  g_autoptr(GAppLaunchContext) context = launch_context_for_other_programs();
  const auto lines = environment_of(context);
  EXPECT_FALSE(holds(lines, "KINNEST_TEST_FRESH"));
  // The user's own value goes on to the programs they open, as does everything else.
  EXPECT_TRUE(holds(lines, "KINNEST_TEST_CHOSEN"));
  EXPECT_TRUE(holds(lines, "KINNEST_TEST_KEPT"));
  apply_own_environment({});
}

// Reading the context's environment does not prove that a launch uses it, so this runs a shell
// that writes its own environment to a file.
TEST_F(SoftwareDrawingTest, ALaunchedProgramDoesNotSeeTheVariablesTakenOut) {
  g_setenv("KINNEST_TEST_FRESH", "1", TRUE);
  g_setenv("KINNEST_TEST_KEPT", "yes", TRUE);
  g_autofree char* dir = g_dir_make_tmp("kinnest-launch-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  g_autofree char* out = g_build_filename(dir, "env", nullptr);
  g_autofree char* ready = g_build_filename(dir, "done", nullptr);
  // The mark is created only after env has finished writing, so a test that sees the mark reads a
  // complete file.
  const std::string command = "sh -c 'env > " + std::string(out) + " && touch " + ready + "'";

  g_autoptr(GError) error = nullptr;
  g_autoptr(GAppInfo) program =
      g_app_info_create_from_commandline(command.c_str(), "env", G_APP_INFO_CREATE_NONE, &error);
  ASSERT_NE(program, nullptr) << error->message;
  g_autoptr(GAppLaunchContext) context = launch_context_without({"KINNEST_TEST_FRESH"});
  ASSERT_TRUE(g_app_info_launch(program, nullptr, context, &error)) << error->message;

  // The program runs on its own: wait (up to 10 s) for its mark.
  for (int waited = 0; waited < 1000 && !g_file_test(ready, G_FILE_TEST_EXISTS); ++waited) {
    g_usleep(10'000);
  }
  g_autofree char* text = nullptr;
  ASSERT_TRUE(g_file_get_contents(out, &text, nullptr, nullptr));
  // The added newline lets every variable, even the first, be searched for as a line start, so a
  // name inside another variable's value is not taken for it.
  const std::string env = std::string("\n") + text;
  EXPECT_EQ(env.find("\nKINNEST_TEST_FRESH="), std::string::npos);
  EXPECT_NE(env.find("\nKINNEST_TEST_KEPT=yes\n"), std::string::npos);

  // The directory must be empty before g_rmdir can remove it, so both files go first.
  g_unlink(out);
  g_unlink(ready);
  g_rmdir(dir);
}

}  // namespace
}  // namespace kinnest

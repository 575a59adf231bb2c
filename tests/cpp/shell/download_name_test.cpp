#include "download_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kinnest {
namespace {

struct UniqueCase {
  std::string name;
  std::set<std::string> existing;
  std::string expected;
};

void PrintTo(const UniqueCase& c, std::ostream* out) { *out << c.name << " -> " << c.expected; }

class UniqueDownloadName : public testing::TestWithParam<UniqueCase> {};

TEST_P(UniqueDownloadName, NeverPicksAnExistingName) {
  const UniqueCase& c = GetParam();
  EXPECT_EQ(
      unique_download_name(c.name, [&](const std::string& n) { return c.existing.contains(n); }),
      c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, UniqueDownloadName,
    testing::Values(
        UniqueCase{"kinnest-finances-2026-03-01.csv", {}, "kinnest-finances-2026-03-01.csv"},
        UniqueCase{"report.csv", {"report.csv"}, "report (1).csv"},
        UniqueCase{"report.csv", {"report.csv", "report (1).csv"}, "report (2).csv"},
        // A gap is not filled before the first free number is tried.
        UniqueCase{"report.csv", {"report.csv", "report (2).csv"}, "report (1).csv"},
        UniqueCase{"notes", {"notes"}, "notes (1)"},
        UniqueCase{".profile", {".profile"}, ".profile (1)"},
        UniqueCase{"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
        UniqueCase{"v1.2 notes", {"v1.2 notes"}, "v1 (1).2 notes"}));

TEST(SafeDownloadNameTest, KeepsOnlyAPlainFileName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.csv", "report.csv"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"dir\\evil.exe", "evil.exe"},
      {"line\nbreak\t.csv", "linebreak.csv"},
      {"  spaced.csv  ", "spaced.csv"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"folder/", "download"},
      {"Résumé 2026.pdf", "Résumé 2026.pdf"},
  };
  for (const auto& [suggested, expected] : cases) {
    EXPECT_EQ(safe_download_name(suggested), expected) << suggested;
  }
}

TEST(SavedDownloadSummaryTest, NamesTheFileAndItsFolder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/sam/Downloads/kinnest-finances-2026-12-14.csv",
       "Saved kinnest-finances-2026-12-14.csv to Downloads"},
      {"/home/sam/Downloads/kinnest-finances-2026-12-14 (1).csv",
       "Saved kinnest-finances-2026-12-14 (1).csv to Downloads"},
      {"/home/sam/Téléchargements/report.csv", "Saved report.csv to Téléchargements"},
      {"/home/sam/report.csv", "Saved report.csv to sam"},
      {"/report.csv", "Saved report.csv to /"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(saved_download_summary(path), expected) << path;
  }
}

}  // namespace
}  // namespace kinnest

/*
 * Works on names and paths as plain strings, without touching the disk itself: the caller supplies
 * the test for taken names. A suggested name is first made safe and then made unique.
 */
#include "download_name.h"

#include <filesystem>

namespace kinnest {

std::string safe_download_name(std::string_view suggested) {
  // Both separators count on every platform: "a/b\c.txt" becomes "c.txt".
  if (const auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  for (char c : suggested) {
    // Without the cast, bytes of UTF-8 letters would be negative where char is signed, and would
    // be dropped as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
    name += c;
  }
  // Surrounding spaces are invisible in a file manager and trip up shells.
  const auto first = name.find_first_not_of(' ');
  const auto last = name.find_last_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  // "." and ".." name directories, not files.
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::string unique_download_name(std::string_view name,
                                 const std::function<bool(const std::string&)>& taken) {
  std::string candidate(name);
  if (!taken(candidate)) return candidate;

  auto dot = name.rfind('.');
  // With no usable dot the whole name is the stem: ".profile" gives ".profile (1)", and "a.tar.gz"
  // gives "a.tar (1).gz".
  if (dot == 0 || dot == std::string_view::npos) dot = name.size();
  const std::string_view stem = name.substr(0, dot);
  const std::string_view extension = name.substr(dot);
  for (unsigned n = 1;; ++n) {
    candidate = std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
    if (!taken(candidate)) return candidate;
  }
}

std::string saved_download_summary(std::string_view path) {
  const std::filesystem::path file(path);
  std::string folder = file.parent_path().filename().string();
  // A file straight in "/" has no folder name to give.
  if (folder.empty()) folder = file.parent_path().string();
  return "Saved " + file.filename().string() + " to " + folder;
}

}  // namespace kinnest

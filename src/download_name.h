// File names for downloads the page offers: never a path, never over an existing file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kinnest {

// The page chooses the suggested name, so only its last path component is kept; control
// characters go, and a name with nothing left becomes "download".
std::string safe_download_name(std::string_view suggested);

// `name`, or the first of "name (1).ext", "name (2).ext" … that `taken` does not report. The
// extension is what follows the last dot, unless that dot starts the name (".profile").
std::string unique_download_name(std::string_view name,
                                 const std::function<bool(const std::string&)>& taken);

// What the family is told once a download is saved at `path`: "Saved report.csv to Downloads",
// the file's name and the name of the folder that holds it.
std::string saved_download_summary(std::string_view path);

}  // namespace kinnest

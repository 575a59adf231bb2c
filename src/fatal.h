// Fatal start-up failures: a message on standard error and exit status 101.
#pragma once

#include <string_view>

namespace kinnest {

inline constexpr int kFatalExitStatus = 101;

[[noreturn]] void fatal(std::string_view message);

}  // namespace kinnest

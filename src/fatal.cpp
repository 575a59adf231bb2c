/*
 * Prints one line to stderr and leaves through std::_Exit, which skips destructors and atexit
 * handlers.
 */
#include "fatal.h"

#include <cstdio>
#include <cstdlib>

namespace kinnest {

void fatal(std::string_view message) {
  std::fprintf(stderr, "Kinnest: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(kFatalExitStatus);
}

}  // namespace kinnest

// The shell's start-up sequence: context, scheme, window, event loop.
#pragma once

namespace kinnest {

// Returns the process exit status: 0 once the window is closed. Fatal start-up failures end the
// process with status 101 before this returns.
int run(int argc, char** argv);

}  // namespace kinnest

// The program's start: build the shell, open the window, run the main loop,
// and end the process when the loop ends.
#pragma once

namespace tovira::desktop {

// Never returns. A start-up failure prints "Failed to run the application: "
// and the reason on standard error and exits with a failure status.
[[noreturn]] void run(int argc, char** argv);

}  // namespace tovira::desktop

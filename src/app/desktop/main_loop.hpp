// Handing work to the GTK main loop from any thread.
#pragma once

#include <functional>

namespace tovira::desktop {

// Runs `work` on the main loop: at once when called there, else as soon as
// the loop is free. The work may be dropped only if the process is ending.
void run_on_main_loop(std::function<void()> work);

}  // namespace tovira::desktop

// Closing the window while jobs run: the program asks first, and on "Có"
// stops every job and gives them a moment to end before the window goes
// (and with it the program). With nothing running the window closes at once.
#pragma once

#include <gtk/gtk.h>

#include "core/app_handle.hpp"

namespace tovira::desktop {

void attach_close_guard(GtkWindow* window, AppHandle app);

}  // namespace tovira::desktop

// Desktop notifications when a job ends while the user is elsewhere: sent
// through the application's notification service only while the window is
// not the active one; clicking one brings the window forward. Without a
// session bus or a service nothing is shown and nothing fails.
#pragma once

#include <gtk/gtk.h>

#include "app/commands.hpp"

namespace tovira::desktop {

// Gives the application the action that a notification's click runs.
void attach_notifications(GtkApplication* application, GtkWindow* window);

// The notify command: {title: string, body: string} -> null. Main thread.
Outcome run_notify(GtkWindow* window, const Json& args);

}  // namespace tovira::desktop

// The command bridge: calls that the page posts on its channel are checked
// (the program's own page only), run off the main thread (shell commands
// open_url and pick_files first, then the core's command table) and answered
// from the main loop, exactly once each.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "core/app_handle.hpp"

namespace tovira::desktop {

// Lives as long as the manager. `view` is the one view that uses the
// manager; `window` is the parent of dialogs.
void attach_bridge(WebKitUserContentManager* manager, WebKitWebView* view, GtkWindow* window, AppHandle app);

}  // namespace tovira::desktop

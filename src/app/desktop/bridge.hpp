// The command bridge: calls that the page posts on its channel are checked
// (the program's own page only), run off the main thread (shell commands
// open_url, pick_files and notify first, then the core's command table) and answered
// from the main loop, exactly once each.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

#include "core/app_handle.hpp"

namespace tovira::desktop {

// Every frame of the window can post on the channel, but only the bridge
// script, placed in the top frame of the program's own page, knows this
// key: a message that does not begin with it is refused unread. Made anew
// for each window.
std::string new_bridge_key();

// Lives as long as the manager. `view` is the one view that uses the
// manager; `window` is the parent of dialogs.
void attach_bridge(WebKitUserContentManager* manager, WebKitWebView* view, GtkWindow* window, AppHandle app,
                   std::string bridge_key);

}  // namespace tovira::desktop

// Native open-file dialogs for the page's pickers (pick_files command):
// {kind: "video"|"audio", multiple: bool} -> full paths, [] when cancelled.
#pragma once

#include <gtk/gtk.h>

#include "app/commands.hpp"

namespace tovira::desktop {

// Main thread only. Opens the dialog over `parent` and settles `reply` when
// the user answers it; an argument error settles it at once.
void pick_files(GtkWindow* parent, const Json& args, Reply reply);

}  // namespace tovira::desktop

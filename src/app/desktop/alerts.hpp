// The page's alert() boxes as the program's own dialogs: titled "Tovira",
// with a Vietnamese close button, instead of the web view's default box
// titled with the page's address.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace tovira::desktop {

void attach_alerts(WebKitWebView* view, GtkWindow* parent);

}  // namespace tovira::desktop

// The page stays the page: the view never leaves the program's own origin.
// A request for a new window with a web, mail or telephone address goes to
// the desktop's default handler instead; everything else is refused.
#pragma once

#include <webkit/webkit.h>

namespace tovira::desktop {

void attach_navigation_policy(WebKitWebView* view);

}  // namespace tovira::desktop

// The scripts the shell places in its page before the page's own: the
// bridge (window.tovira) and the link opener.
#pragma once

#include <webkit/webkit.h>

namespace tovira::desktop {

// The name under which the page posts calls (window.webkit.messageHandlers.<name>).
inline constexpr const char* kBridgeChannel = "tovira";

void add_page_scripts(WebKitUserContentManager* manager);

}  // namespace tovira::desktop

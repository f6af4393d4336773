// The scripts the shell places in its page before the page's own: the
// bridge (window.tovira) and the link opener.
#pragma once

#include <webkit/webkit.h>

#include <string_view>

namespace tovira::desktop {

// The name under which the page posts calls (window.webkit.messageHandlers.<name>).
inline constexpr const char* kBridgeChannel = "tovira";

// The bridge script signs its messages with bridge_key (see bridge.hpp).
void add_page_scripts(WebKitUserContentManager* manager, std::string_view bridge_key);

}  // namespace tovira::desktop

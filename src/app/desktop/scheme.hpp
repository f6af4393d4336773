// The custom scheme that serves the page: tovira://app/<path>, registered
// secure (the page is a secure context) and CORS-enabled. Paths that are not
// page files answer 404.
#pragma once

#include <webkit/webkit.h>

#include <string_view>

namespace tovira::desktop {

inline constexpr std::string_view kPageScheme = "tovira";
inline constexpr std::string_view kPageOrigin = "tovira://app";
inline constexpr std::string_view kPageEntry = "tovira://app/index.html";

// True for addresses on the page's own origin (scheme and host exactly).
bool is_page_address(std::string_view uri);

void register_page_scheme(WebKitWebContext* context);

}  // namespace tovira::desktop

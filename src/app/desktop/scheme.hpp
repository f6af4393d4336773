// The custom scheme that serves the page: tovira://app/<path>, registered
// secure (the page is a secure context) and CORS-enabled. Paths that are not
// page files answer 404.
#pragma once

#include <webkit/webkit.h>

#include <string_view>

#include "app/desktop/page_files.hpp"

namespace tovira::desktop {

inline constexpr std::string_view kPageScheme = "tovira";

void register_page_scheme(WebKitWebContext* context);

}  // namespace tovira::desktop

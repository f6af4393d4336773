// Handing addresses to the desktop's default handler: web, mail and
// telephone addresses only. Serves the page's open_url command and the web
// view's new-window requests.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/commands.hpp"

namespace tovira::desktop {

// http, https, mailto or tel (any letter case), with no control characters.
bool is_openable_address(std::string_view uri);

// Opens an openable address; anything else is refused with a text.
std::expected<void, std::string> open_address(std::string_view uri);

// The open_url command: {url: string} -> null.
Outcome run_open_url(const Json& args);

}  // namespace tovira::desktop

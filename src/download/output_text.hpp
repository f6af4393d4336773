// Text rules for yt-dlp's output lines: strict UTF-8, and the Unicode
// white space that is trimmed from a destination path.
#pragma once

#include <string_view>

#include "platform/utf8.hpp"

namespace tovira {

// True for well-formed UTF-8 only.
using platform::is_valid_utf8;

// Removes characters with the Unicode White_Space property from both ends.
// The text must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace tovira

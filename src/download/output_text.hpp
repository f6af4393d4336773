// Text rules for yt-dlp's output lines: strict UTF-8, and the Unicode
// white space that is trimmed from a destination path.
#pragma once

#include <string_view>

namespace tovira {

// True for well-formed UTF-8 only: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// Removes characters with the Unicode White_Space property from both ends.
// The text must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace tovira

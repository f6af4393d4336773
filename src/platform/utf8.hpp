// The one UTF-8 validator, and the repair of text that is not UTF-8.
// Portable code that every layer shares, the platform's own path
// conversion included.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovira::platform {

// The length of the longest prefix of `bytes` that is well-formed UTF-8: no
// overlong forms, no surrogates, nothing above U+10FFFF, no truncated
// sequence.
std::size_t valid_utf8_prefix(std::string_view bytes);

inline bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

// `bytes` with each maximal invalid subpart replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace tovira::platform

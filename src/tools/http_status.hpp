// The standard reason phrases of HTTP status codes, for error texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovira {

// The registered phrase for a status code ("Not Found" for 404), or nullopt.
std::optional<std::string_view> http_reason_phrase(long status);

// "404 Not Found"; a code without a standard phrase is followed by
// "<unknown status code>".
std::string http_status_text(long status);

}  // namespace tovira

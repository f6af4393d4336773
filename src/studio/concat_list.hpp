// The text of an ffmpeg concat list: one `file '...'` line per input, in
// order, with single quotes escaped the way the concat syntax reads them.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace tovira {

// Refuses an input holding a line feed, carriage return or NUL: ffmpeg ends
// a list line at any of them, so the rest of the path would be read as a
// directive of its own (line_break_in_path).
Result<std::string> concat_list_text(const std::vector<std::string>& inputs);

}  // namespace tovira

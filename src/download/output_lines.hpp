// Splits a child's output stream into lines as it arrives.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/line_reader.hpp"

namespace tovira {

// The lines of `fd` as read_lines gives them, as soon as each arrives;
// lines that are not valid UTF-8 are dropped.
void read_output_lines(int fd, const std::function<void(std::string_view)>& on_line);

}  // namespace tovira

// The one line reader: splits a stream (a child's output, the command-line
// protocol's input) into lines as it arrives.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace tovira {

inline constexpr std::size_t kLineReadSize = 8192;

// Reads `fd` to its end through one buffer of kLineReadSize bytes and calls
// `on_line` for every line, as soon as its line feed arrives. The line feed
// and one carriage return before it are removed; bytes after the last line
// feed form a last line, taken as they stand. An interrupted read is
// repeated; another failed read drops the partly read line, and a run of
// them ends the stream.
void read_lines(int fd, const std::function<void(std::string_view)>& on_line);

}  // namespace tovira

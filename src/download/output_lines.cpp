/*
 * Forwards each line read_lines yields from the descriptor, dropping lines that are not valid
 * UTF-8.
 */
#include "download/output_lines.hpp"

#include "download/output_text.hpp"

namespace tovira {

void read_output_lines(int fd, const std::function<void(std::string_view)>& on_line) {
  read_lines(fd, [&](std::string_view line) {
    if (is_valid_utf8(line)) on_line(line);
  });
}

}  // namespace tovira

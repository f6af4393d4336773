// The one way a stream of bytes becomes lines (a child's output, the
// command-line protocol's input). Portable code that the platform's child
// runner needs and every layer above shares.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tovira::platform {

// Splits bytes as they arrive. Each line is handed on as soon as its line
// feed arrives, without the line feed and one carriage return before it;
// bytes after the last line feed form a last line, taken as they stand, at
// finish().
class LineSplitter {
 public:
  using OnLine = std::function<void(std::string_view)>;

  // 0: lines of any length.
  explicit LineSplitter(std::size_t max_line_bytes = 0) : max_line_bytes_(max_line_bytes) {}

  // False (and nothing more is kept) once a line has grown beyond the cap.
  bool feed(std::string_view chunk, const OnLine& on_line);
  void finish(const OnLine& on_line);
  // A read failed: the partly read line is lost.
  void drop_partial_line() { pending_.clear(); }

 private:
  std::size_t max_line_bytes_;
  std::string pending_;  // a line that started in an earlier chunk
};

}  // namespace tovira::platform

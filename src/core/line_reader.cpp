#include "core/line_reader.hpp"

#include <array>

#include "platform/line_splitter.hpp"
#include "platform/platform.hpp"

namespace tovira {
namespace {

// A stream that keeps failing for any reason but its end is broken beyond
// repair; giving up closes it, which ends the writer too instead of hanging.
constexpr int kMaxFailedReadsInARow = 16;

}  // namespace

void read_lines(int fd, const std::function<void(std::string_view)>& on_line) {
  std::array<char, kLineReadSize> buffer;
  platform::LineSplitter splitter;
  int failed_reads = 0;
  while (true) {
    auto n = platform::read_some(fd, buffer);
    if (!n) {
      splitter.drop_partial_line();
      if (++failed_reads >= kMaxFailedReadsInARow) return;
      continue;
    }
    if (*n == 0) break;
    failed_reads = 0;
    splitter.feed(std::string_view(buffer.data(), *n), on_line);
  }
  splitter.finish(on_line);
}

}  // namespace tovira

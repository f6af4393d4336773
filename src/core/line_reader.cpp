#include "core/line_reader.hpp"

#include <array>
#include <cstring>
#include <string>

#include "platform/platform.hpp"

namespace tovira {
namespace {

// A stream that keeps failing for any reason but its end is broken beyond
// repair; giving up closes it, which ends the writer too instead of hanging.
constexpr int kMaxFailedReadsInARow = 16;

void deliver(std::string_view line, const std::function<void(std::string_view)>& on_line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  on_line(line);
}

}  // namespace

void read_lines(int fd, const std::function<void(std::string_view)>& on_line) {
  std::array<char, kLineReadSize> buffer;
  std::string pending;  // a line that started in an earlier read
  int failed_reads = 0;
  while (true) {
    auto n = platform::read_some(fd, buffer);
    if (!n) {
      pending.clear();
      if (++failed_reads >= kMaxFailedReadsInARow) return;
      continue;
    }
    if (*n == 0) break;
    failed_reads = 0;
    std::string_view chunk(buffer.data(), *n);
    while (!chunk.empty()) {
      const void* lf = std::memchr(chunk.data(), '\n', chunk.size());
      if (lf == nullptr) {
        pending.append(chunk);
        break;
      }
      std::size_t length = static_cast<const char*>(lf) - chunk.data();
      if (pending.empty()) {
        deliver(chunk.substr(0, length), on_line);
      } else {
        pending.append(chunk.substr(0, length));
        deliver(pending, on_line);
        pending.clear();
      }
      chunk.remove_prefix(length + 1);
    }
  }
  if (!pending.empty()) on_line(pending);
}

}  // namespace tovira

#include "download/output_lines.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "download/output_text.hpp"

namespace tovira {
namespace {

// A pipe that keeps failing for any reason but its end is broken beyond
// repair; giving up closes it, which ends the writer too instead of hanging.
constexpr int kMaxFailedReadsInARow = 16;

void deliver(std::string_view line, const std::function<void(std::string_view)>& on_line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (is_valid_utf8(line)) on_line(line);
}

}  // namespace

void read_output_lines(int fd, const std::function<void(std::string_view)>& on_line) {
  std::array<char, kOutputReadSize> buffer;
  std::string pending;  // a line that started in an earlier read
  int failed_reads = 0;
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      pending.clear();
      if (++failed_reads >= kMaxFailedReadsInARow) return;
      continue;
    }
    if (n == 0) break;
    failed_reads = 0;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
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
  // The last line has no line feed and so keeps any carriage return.
  if (!pending.empty() && is_valid_utf8(pending)) on_line(pending);
}

}  // namespace tovira

// Shared pieces of the fuzz targets: structured values cut from the
// fuzzer's bytes, outside input handed over as a file descriptor, and the
// check that a target's findings stop the run.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

namespace tovira::fuzz {

// Takes values from the front of the input; once it runs out, every value
// is empty or zero.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }

  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }

  std::uint64_t u64() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | byte();
    return value;
  }

  // The bytes up to the next `separator` (dropped), or all that is left.
  std::string_view text(char separator) {
    auto at = rest_.find(separator);
    std::string_view value = rest_.substr(0, at);
    rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
    return value;
  }

 private:
  std::string_view rest_;
};

// A finding: the fuzzer keeps the input that led here.
[[noreturn]] inline void fail(std::string_view what) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void check(bool ok, std::string_view what) {
  if (!ok) fail(what);
}

// Calls `read` with the read end of a pipe that holds `bytes` and whose
// write end is closed, as a child's output or standard input would be.
inline void with_fd(std::string_view bytes, const std::function<void(int)>& read) {
  int ends[2];
  check(::pipe2(ends, O_CLOEXEC) == 0, "no pipe");
  // All of it must fit before anyone reads.
  if (bytes.size() > 65536) check(::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(bytes.size())) >= 0, "pipe size");
  while (!bytes.empty()) {
    ssize_t n = ::write(ends[1], bytes.data(), bytes.size());
    check(n > 0, "short write");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(ends[1]);
  read(ends[0]);
  ::close(ends[0]);
}

}  // namespace tovira::fuzz

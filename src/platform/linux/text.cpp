/*
 * Converts paths to lossy UTF-8, formats error numbers with the system's message, and reads the
 * realtime clock as nanoseconds.
 */
#include <fmt/format.h>

#include <cstring>
#include <ctime>

#include "platform/platform.hpp"

namespace tovira::platform {

std::string path_to_utf8(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string os_error_text(int error_number) {
  char buffer[256];
  // This GNU form returns the message, which may lie outside `buffer`, so `message` is printed.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, error_number);
}

std::int64_t now_unix_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace tovira::platform

#include <fmt/format.h>

#include <cstring>
#include <ctime>

#include "platform/platform.hpp"

namespace tovira::platform {

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Length of the sequence and the allowed range of its second byte, so
    // that overlong forms and surrogates are rejected; each maximal invalid
    // subpart becomes one U+FFFD.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    std::size_t good = 1;
    if (len != 0) {
      while (good < len && i + good < n) {
        unsigned char b = s[i + good];
        unsigned char min = good == 1 ? lo : 0x80;
        unsigned char max = good == 1 ? hi : 0xBF;
        if (b < min || b > max) break;
        ++good;
      }
    }
    if (len != 0 && good == len) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += good;
    }
  }
  return out;
}

std::string path_to_utf8(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string os_error_text(int error_number) {
  char buffer[256];
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, error_number);
}

std::int64_t now_unix_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace tovira::platform

#include "platform/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace tovira::platform {
namespace {

// Checks the sequence that starts with the byte s[0] (not ASCII). Returns
// its length when it is well-formed; otherwise 0, with `bad` set to the
// length of its maximal invalid subpart (at least 1).
std::size_t sequence_length(const unsigned char* s, std::size_t n, std::size_t& bad) {
  const unsigned char c = s[0];
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  }
  std::size_t good = 1;
  while (good < len && good < n) {
    const unsigned char b = s[good];
    if (b < (good == 1 ? lo : 0x80) || b > (good == 1 ? hi : 0xBF)) break;
    ++good;
  }
  if (len != 0 && good == len) return len;
  bad = good;
  return 0;
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Most text here is ASCII (yt-dlp's lines, file names): eight bytes at a time.
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t len = sequence_length(s + i, n - i, bad);
    if (len == 0) return i;
    i += len;
  }
  return n;
}

std::string lossy_utf8(std::string_view bytes) {
  std::size_t valid = valid_utf8_prefix(bytes);
  if (valid == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  while (true) {
    out.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) return out;
    std::size_t bad = 1;
    sequence_length(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), bad);
    out.append("\xEF\xBF\xBD");
    bytes.remove_prefix(bad);
    valid = valid_utf8_prefix(bytes);
  }
}

}  // namespace tovira::platform

/*
 * Trims Unicode white space from both ends of UTF-8 text by decoding characters forward from the
 * start and backward from the end, returning a view of the input without copying.
 */
#include "download/output_text.hpp"

namespace tovira {
namespace {

// These are the code points with the Unicode White_Space property; the first range covers tab
// through carriage return.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the character that starts at `pos` of valid UTF-8; returns its length.
std::size_t decode_at(std::string_view text, std::size_t pos, char32_t& out) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  // Leads below 0xE0 start two-byte sequences; valid input rules out stray continuation bytes
  // here, so no further check is made.
  if (lead < 0xE0) {
    out = (char32_t{lead & 0x1Fu} << 6) | (byte(1) & 0x3Fu);
    return 2;
  }
  if (lead < 0xF0) {
    out = (char32_t{lead & 0x0Fu} << 12) | (char32_t{byte(1) & 0x3Fu} << 6) | (byte(2) & 0x3Fu);
    return 3;
  }
  out = (char32_t{lead & 0x07u} << 18) | (char32_t{byte(1) & 0x3Fu} << 12) | (char32_t{byte(2) & 0x3Fu} << 6) |
        (byte(3) & 0x3Fu);
  return 4;
}

// Start of the character that ends just before `end` in valid UTF-8.
std::size_t previous_start(std::string_view text, std::size_t end) {
  // Steps back over continuation bytes (10xxxxxx) to the lead byte; end must be above zero.
  std::size_t pos = end - 1;
  while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  return pos;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c;
    std::size_t len = decode_at(text, begin, c);
    if (!is_white_space(c)) break;
    begin += len;
  }
  std::size_t end = text.size();
  // Stops at begin, so a text of only white space yields an empty view.
  while (end > begin) {
    std::size_t start = previous_start(text, end);
    char32_t c;
    decode_at(text, start, c);
    if (!is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tovira

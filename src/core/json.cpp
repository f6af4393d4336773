/*
 * Encodes numbers and strings for JsonWriter, and writes a Json tree through the same writer calls
 * that hand-written records use, so both give identical bytes. A double takes the shortest
 * round-trip digits from std::to_chars and is laid out in fixed or exponent form. A string is
 * copied once when the eight-bytes-at-a-time test finds nothing to escape. Otherwise, text that
 * fails the UTF-8 check goes through lossy_utf8, and the result is escaped byte by byte.
 */
#include "core/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/utf8.hpp"

namespace tovira {
namespace {

// Writes shortest round-trip digits in nlohmann's layout (its dump follows
// printf's %g with digits10 as the limit): 100.0, 45.3, 0.0001, 1e-05,
// 1e+16, 1.5e+300.
void append_finite_double(std::string& out, double value) {
  // signbit is true for -0.0 too, which comes out as "-0.0".
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  if (value == 0) {
    out.append("0.0");
    return;
  }
  char sci[32];  // d.ddde±XXX
  // With no precision given, to_chars yields the shortest digits that read back to the same value:
  // 45.3 becomes "4.53e+01".
  const char* end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
  const char* e = static_cast<const char*>(std::memchr(sci, 'e', static_cast<std::size_t>(end - sci)));
  char digits[24];
  int len = 0;
  for (const char* p = sci; p < e; ++p) {
    if (*p != '.') digits[len++] = *p;
  }
  int exponent = 0;
  // The plus sign is skipped because from_chars does not accept one; a minus is parsed. "4.53e+01"
  // gives an exponent of 1.
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
  constexpr int kMinExp = -4;
  constexpr int kMaxExp = 15;
  const int n = exponent + 1;  // where the decimal point goes, counted from the first digit
  const std::string_view all(digits, static_cast<std::size_t>(len));
  // Whole numbers of up to 15 digits: 100 is "1e+02", with digits "1" and n 3, and is written as
  // "1", then "00", then ".0".
  if (len <= n && n <= kMaxExp) {
    out.append(all);
    out.append(static_cast<std::size_t>(n - len), '0');
    out.append(".0");
  } else if (0 < n && n <= kMaxExp) {
    // For 45.3, digits "453" and n 2 give "45" and "3" around the point.
    out.append(all.substr(0, static_cast<std::size_t>(n)));
    out.push_back('.');
    out.append(all.substr(static_cast<std::size_t>(n)));
  } else if (kMinExp < n && n <= 0) {
    // 0.0001 is "1e-04" with n -3, written as "0." then three zeros then "1".
    out.append("0.");
    out.append(static_cast<std::size_t>(-n), '0');
    out.append(all);
  } else {
    // Exponent form for everything else: 1e-05 has n -4 and 1e+16 has n 17, both outside the fixed
    // ranges; the exponent is padded to at least two digits.
    out.push_back(all[0]);
    if (len > 1) {
      out.push_back('.');
      out.append(all.substr(1));
    }
    const int shown = n - 1;
    out.push_back('e');
    out.push_back(shown < 0 ? '-' : '+');
    const int magnitude = shown < 0 ? -shown : shown;
    if (magnitude < 10) out.push_back('0');
    char exp_digits[8];
    out.append(exp_digits, std::to_chars(exp_digits, exp_digits + sizeof exp_digits, magnitude).ptr);
  }
}

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Bytes from 0x80 up pass unchanged; callers pass text that has already passed the UTF-8 check
  // or been through lossy_utf8.
  auto plain = [](unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; };
  out.push_back('"');
  std::size_t run = 0;  // start of the pending stretch that needs no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (plain(c)) continue;
    // Copies the stretch before this byte, which needs no escape, in one append.
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

}  // namespace

void append_json_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  append_finite_double(out, value);
}

void append_json_string(std::string& out, std::string_view text) {
  // Most texts are ASCII that needs no escape: eight bytes tested at a
  // time, and one copy.
  if (!json_text_needs_escape(text)) {
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return;
  }
  // Reached by any text with a byte from 0x80 up, because the fast test flags those as well as the
  // bytes that need escapes.
  if (!platform::is_valid_utf8(text)) {
    append_escaped(out, platform::lossy_utf8(text));
    return;
  }
  append_escaped(out, text);
}

JsonWriter& JsonWriter::key_text(std::string_view name) {
  separate();
  append_json_string(out_, name);
  out_.push_back(':');
  // Reset so that the value after the colon gets no leading comma.
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      begin_object();
      for (const auto& [name, member] : value.items()) key_text(name).value(member);
      return end_object();
    case Json::value_t::array:
      begin_array();
      // this-> is needed because the parameter named value hides the member function.
      for (const auto& element : value) this->value(element);
      return end_array();
    case Json::value_t::string:
      return string(value.get_ref<const Json::string_t&>());
    case Json::value_t::boolean:
      return boolean(value.get<bool>());
    case Json::value_t::number_integer:
      return number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return number(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return number(value.get<double>());
    // None of these has a JSON form here, so all three fall through to null.
    case Json::value_t::binary:  // nothing here makes binary values
    case Json::value_t::null:
    case Json::value_t::discarded:
      break;
  }
  return null();
}

std::string to_compact(const Json& value) {
  std::string out;
  JsonWriter(out).value(value);
  return out;
}

}  // namespace tovira

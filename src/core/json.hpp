// The JSON type used across the native side, and the one JSON text writer.
// Object keys keep insertion order, so a record written field by field keeps
// its field order on the wire.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tovira {

using Json = nlohmann::ordered_json;

// JSON text written elsewhere, carried as it stands (compact, valid UTF-8).
// Large results (a listing of 100,000 files) are written straight to text:
// building them as a Json tree first costs more than the listing itself.
struct EncodedJson {
  std::string text;
};

// A number as a JSON value, as JsonWriter writes it.
void append_json_double(std::string& out, double value);
// Text as a JSON string literal, as JsonWriter writes it.
void append_json_string(std::string& out, std::string_view text);
namespace json_detail {
// Whether any of the eight bytes is outside 0x20..0x7f (a control
// character, or not ASCII), a quote or a backslash. Each test is the usual
// "some byte is below n" trick: a borrow only starts at a byte that is, so
// the answer for the word is exact.
inline bool needs_escape(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const std::uint64_t quote = word ^ (kOnes * '"'), backslash = word ^ (kOnes * '\\');
  return ((((word - kOnes * 0x20) & ~word) | word | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) &
          kHighs) != 0;
}
}  // namespace json_detail

// Whether the text needs an escape or mending as a JSON string; when not,
// it is written as it stands between quotes. Inline: a progress payload
// asks it of each of its texts.
inline bool json_text_needs_escape(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (json_detail::needs_escape(word)) return true;
  }
  if (i == text.size()) return false;
  std::uint64_t rest = 0x2020202020202020ull;  // spaces, which need none
  std::memcpy(&rest, text.data() + i, text.size() - i);
  return json_detail::needs_escape(rest);
}

// Appends compact JSON to `out`. Every JSON text the program sends is
// written here, record by record on the hot paths or from a Json tree, so
// both read alike byte for byte: numbers as nlohmann's dump writes them
// (45.3, 100.0, 1e+16; null when not finite), text that is not valid UTF-8
// with U+FFFD. Commas between members and elements come by themselves.
class JsonWriter {
 public:
  // A member name known when the program is built, checked then: printable
  // ASCII that needs no escape. It is kept as it is written, comma, quotes
  // and colon included, so writing it is one copy of a constant.
  template <std::size_t N>
  struct Name {
    consteval Name(const char (&name)[N]) {  // implicit: from the literal of key<"…">
      text[0] = ',';
      text[1] = '"';
      for (std::size_t i = 0; i + 1 < N; ++i) {
        if (name[i] < 0x20 || name[i] > 0x7e || name[i] == '"' || name[i] == '\\') {
          throw "a member name must be printable ASCII without quotes or backslashes";
        }
        text[i + 2] = name[i];
      }
      text[N + 1] = '"';
      text[N + 2] = ':';
    }
    char text[N + 3]{};  // ,"name": (N counts the literal's terminating zero)
  };

  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& begin_object() { return open('{'); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& begin_array() { return open('['); }
  JsonWriter& end_array() { return close(']'); }
  // The next value is this member's: key<"name">().
  template <Name name>
  JsonWriter& key() {
    const std::string_view text(name.text, sizeof name.text);
    out_.append(need_comma_ ? text : text.substr(1));
    need_comma_ = false;
    return *this;
  }
  // A member name from outside (a Json tree's keys), escaped as any text.
  JsonWriter& key_text(std::string_view name);

  JsonWriter& string(std::string_view text) {
    separate();
    append_json_string(out_, text);
    return *this;
  }
  JsonWriter& number(double value) {
    separate();
    append_json_double(out_, value);
    return *this;
  }
  JsonWriter& number(std::int64_t value) { return integer(value); }
  JsonWriter& number(std::uint64_t value) { return integer(value); }
  JsonWriter& boolean(bool value) {
    separate();
    out_.append(value ? std::string_view("true") : std::string_view("false"));
    return *this;
  }
  JsonWriter& null() {
    separate();
    out_.append(std::string_view("null"));
    return *this;
  }
  JsonWriter& value(const Json& value);
  // A value already written as compact JSON.
  JsonWriter& encoded(std::string_view compact_json) {
    separate();
    out_.append(compact_json);
    return *this;
  }

 private:
  template <typename Integer>
  JsonWriter& integer(Integer value) {
    separate();
    char digits[24];
    out_.append(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
    return *this;
  }
  void separate() {
    if (need_comma_) out_.push_back(',');
    need_comma_ = true;
  }
  JsonWriter& open(char bracket) {
    separate();
    out_.push_back(bracket);
    need_comma_ = false;
    return *this;
  }
  JsonWriter& close(char bracket) {
    out_.push_back(bracket);
    need_comma_ = true;
    return *this;
  }

  std::string& out_;
  bool need_comma_ = false;
};

// Compact JSON of a Json tree.
std::string to_compact(const Json& value);

}  // namespace tovira

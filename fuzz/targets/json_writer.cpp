// The two JSON writers: texts and numbers written by hand on hot paths must
// be byte for byte what the JSON library writes, and the UTF-8 check that
// guards them must agree with the JSON library's reader.
#include <bit>
#include <string>

#include "core/json.hpp"
#include "download/output_text.hpp"
#include "fuzz_input.hpp"

using namespace tovira;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const double number = std::bit_cast<double>(input.u64());
  std::string written;
  append_json_double(written, number);
  fuzz::check(written == to_compact(Json(number)), "a number written differently");

  const std::string_view text = input.rest();
  const bool valid = is_valid_utf8(text);
  // The JSON reader takes a string with no quote, backslash or control
  // character as it is, and refuses it exactly when it is not UTF-8.
  if (text.find_first_of(std::string_view("\"\\\0\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
                                          "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f",
                                          34)) == std::string_view::npos) {
    auto parsed = Json::parse("\"" + std::string(text) + "\"", nullptr, false);
    fuzz::check(parsed.is_discarded() != valid, "the UTF-8 check and the JSON reader disagree");
  }
  if (!valid) return 0;
  written.clear();
  append_json_string(written, text);
  fuzz::check(written == to_compact(Json(std::string(text))), "a text written differently");
  return 0;
}

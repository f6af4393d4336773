// The program's JSON text writer against the JSON library's own: a number
// reads back as exactly that number, written in the library's form and
// never longer (the library's Grisu2 digits are not always the shortest: it
// writes 2.0087771110448843e-139 where 2.0087771110448842e-139 reads back
// the same, a finding kept in the seeds); valid UTF-8 texts come out byte
// for byte as nlohmann's dump writes them; any other text comes out as JSON
// that reads back as valid UTF-8. The UTF-8 check that guards the writers
// agrees with the JSON library's reader.
#include <bit>
#include <string>

#include "core/json.hpp"
#include "download/output_text.hpp"
#include "fuzz_input.hpp"

using namespace tovira;

namespace {

std::string library_dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const double number = std::bit_cast<double>(input.u64());
  std::string written;
  append_json_double(written, number);
  const std::string library = library_dump(Json(number));
  if (written != library) {
    auto read = Json::parse(written, nullptr, false);
    fuzz::check(read.is_number_float() && std::bit_cast<std::uint64_t>(read.get<double>()) ==
                                              std::bit_cast<std::uint64_t>(Json::parse(library).get<double>()),
                "a number that reads back as another");
    fuzz::check(written.size() <= library.size(), "a number written longer than the JSON library writes it");
    auto form = [](std::string text) {
      for (char& c : text) c = c >= '0' && c <= '9' ? 'd' : c;
      return text;
    };
    fuzz::check(form(written).substr(0, 2) == form(library).substr(0, 2) &&
                    (written.find('e') == std::string::npos) == (library.find('e') == std::string::npos),
                "a number written in another form");
  }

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

  written.clear();
  append_json_string(written, text);
  auto read = Json::parse(written, nullptr, false);
  fuzz::check(read.is_string(), "a text written as something that is no JSON string");
  fuzz::check(is_valid_utf8(read.get_ref<const std::string&>()), "a text that reads back as invalid UTF-8");
  if (valid) {
    fuzz::check(written == library_dump(Json(std::string(text))), "a text written differently from the JSON library");
    fuzz::check(read.get_ref<const std::string&>() == text, "a text changed on the way");
  }
  // A tree, through the writer's own walk (numbers are checked above).
  Json tree = Json::object();
  tree["a"] = Json::array({valid ? std::string(text) : std::string("x"), nullptr, true, -7});
  tree["n"] = -7.5;
  fuzz::check(to_compact(tree) == library_dump(tree), "a tree written differently from the JSON library");
  return 0;
}

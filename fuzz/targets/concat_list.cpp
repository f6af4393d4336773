// The concat list file that ffmpeg reads for a merge: one quoted line per
// input. Read back here the way ffmpeg reads it, the list must name exactly
// the inputs, in order, or be refused.
#include "studio/concat_list.hpp"

#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.hpp"

using namespace tovira;

namespace {

// ffmpeg's reading of one list line "file <token>": outside quotes a
// backslash takes the next character literally; inside single quotes
// everything is literal up to the next quote; white space ends the token.
std::optional<std::string> read_file_line(std::string_view line) {
  if (!line.starts_with("file ")) return std::nullopt;
  line.remove_prefix(5);
  std::string token;
  std::size_t i = 0;
  while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
    char c = line[i++];
    if (c == '\\' && i < line.size()) {
      token.push_back(line[i++]);
    } else if (c == '\'') {
      while (i < line.size() && line[i] != '\'') token.push_back(line[i++]);
      if (i < line.size()) ++i;
    } else {
      token.push_back(c);
    }
  }
  if (i != line.size()) return std::nullopt;  // something after the path
  return token;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  std::vector<std::string> inputs;
  while (!input.empty() && inputs.size() < 64) inputs.emplace_back(input.text('\xff'));

  auto text = concat_list_text(inputs);
  bool breaks = false;
  for (const auto& path : inputs) breaks |= path.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos;
  fuzz::check(text.has_value() != breaks, "a path with a line break was not refused, or one without was");
  if (!text) return 0;

  std::vector<std::string> read;
  std::string_view rest = *text;
  while (!rest.empty()) {
    auto lf = rest.find('\n');
    fuzz::check(lf != std::string_view::npos, "a list line without a line feed");
    auto path = read_file_line(rest.substr(0, lf));
    fuzz::check(path.has_value(), "a list line ffmpeg would not read as a file");
    read.push_back(std::move(*path));
    rest.remove_prefix(lf + 1);
  }
  fuzz::check(read == inputs, "the list names other files than the inputs");
  return 0;
}

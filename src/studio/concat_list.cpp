#include "studio/concat_list.hpp"

#include <string_view>

#include "core/texts.hpp"

namespace tovira {
Result<std::string> concat_list_text(const std::vector<std::string>& inputs) {
  std::string text;
  for (const auto& input : inputs) {
    if (input.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) {
      return fail(ErrorCode::line_break_in_path, std::string(texts::kLineBreakInPath));
    }
    // Backslashes are part of a file name here and stay as they are; inside
    // single quotes the concat syntax takes them literally.
    text += "file '";
    for (char c : input) {
      if (c == '\'') {
        text += "'\\''";
      } else {
        text += c;
      }
    }
    text += "'\n";
  }
  return text;
}

}  // namespace tovira

// The file that yt-dlp writes the finished files' paths into, one JSON
// string per line: every path taken from it is a whole JSON string line,
// valid UTF-8 without NUL, in the order written.
#include <string>
#include <vector>

#include "core/json.hpp"
#include "download/job_files.hpp"
#include "download/output_text.hpp"
#include "fuzz_input.hpp"

using namespace tovira;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> paths = parse_final_paths(text);

  // The same reading, line by line with the JSON library alone.
  std::vector<std::string> expected;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    auto value = Json::parse(line, nullptr, false);
    if (line.starts_with('"') && value.is_string()) {
      const auto& path = value.get_ref<const std::string&>();
      if (!path.empty() && path.find('\0') == std::string::npos) expected.push_back(path);
    }
  }
  fuzz::check(paths == expected, "paths read differently from the JSON lines");
  for (const auto& path : paths) {
    fuzz::check(is_valid_utf8(path), "a path that is not UTF-8");
    (void)file_name_of(path);
  }
  return 0;
}

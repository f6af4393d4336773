/*
 * Derives a job's file name and full path from a destination line's path text.
 */
#include "download/destination_path.hpp"

#include "platform/platform.hpp"

namespace tovira {

std::optional<std::string_view> final_file_name(std::string_view path_text) {
  std::string_view rest = path_text;
  // The components are walked from the end; for "a/b/./" the loop drops "" and ".", then returns
  // "b".
  while (!rest.empty()) {
    std::size_t slash = rest.rfind('/');
    std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(0, slash);
    if (last.empty() || last == ".") continue;
    // A trailing ".." gives no name, whatever components come before it.
    if (last == "..") return std::nullopt;
    return last;
  }
  return std::nullopt;
}

std::string destination_file_path(const std::filesystem::path& folder, std::string_view path_text) {
  std::filesystem::path path(path_text);
  // Empty text is returned as it is rather than becoming the folder itself.
  if (path_text.empty() || path.is_absolute()) return std::string(path_text);
  return platform::path_to_utf8(folder / path);
}

}  // namespace tovira

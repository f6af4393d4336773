// Saving a downloaded program so that it is either wholly in place or not
// touched at all.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovira {

// Writes `bytes` to a hidden temporary file in `dir`, flushes it to disk,
// makes it executable (0755) and renames it over dir/name. On failure the
// temporary file is removed, an existing dir/name is left as it was, and the
// error is the system's text with its number.
std::expected<std::filesystem::path, std::string> save_executable(const std::filesystem::path& dir,
                                                                  std::string_view name, std::string_view bytes);

}  // namespace tovira

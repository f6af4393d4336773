// The download folder, the listing of its media files, and handing a file
// to the desktop (open it, or show it in the file manager).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tovira {

// The folder the page is told about (falls back to the home folder).
std::filesystem::path display_download_dir();
// The folder that is listed and downloaded into (falls back to ".").
std::filesystem::path working_download_dir();

// Creates the folder and returns it as text.
std::string get_download_dir();

struct LibraryFile {
  std::string name;
  std::string path;
  std::uint64_t size_bytes = 0;
  std::string size_formatted;
  std::string modified;
  std::string ext;
  std::int64_t modified_ms = 0;  // milliseconds since 1970, for sorting by age
  std::string_view kind;         // "video" or "audio" (core/media_types)
};
// The listing as compact JSON, keys in field order.
std::string encode_library(const std::vector<LibraryFile>& files);

std::string format_size(std::uint64_t bytes);
// Both times in nanoseconds since 1970.
std::string format_age(std::int64_t modified_ns, std::int64_t now_ns);
// Descending by the bytes of the name; stable.
void sort_library(std::vector<LibraryFile>& files);

std::vector<LibraryFile> get_downloads_list(const std::optional<std::string>& download_dir);

std::expected<void, std::string> open_file(std::string_view path);
std::expected<void, std::string> reveal_in_folder(std::string_view path);

}  // namespace tovira

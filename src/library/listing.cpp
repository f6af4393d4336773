// One pass over the folder; only media-named entries are looked at further.
#include "core/ascii.hpp"
#include "core/media_types.hpp"
#include "library/library.hpp"
#include "platform/platform.hpp"

namespace tovira {
namespace {

// The library type of a name, by its extension lower-cased. The media types
// are ASCII; the only non-ASCII letter whose lower case is one of their
// letters is the Kelvin sign (U+212A, lower case "k").
const MediaType* listed_type(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return nullptr;
  std::string_view ext = name.substr(dot + 1);
  std::string lower;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(ext[i]);
    if (c < 0x80) {
      lower.push_back(ascii_lower(static_cast<char>(c)));
    } else if (ext.substr(i, 3) == "\xE2\x84\xAA") {
      lower.push_back('k');
      i += 2;
    } else {
      return nullptr;  // cannot lower-case to a media type
    }
  }
  const MediaType* type = find_media_type(lower);
  return type != nullptr && type->listed ? type : nullptr;
}

}  // namespace

std::vector<LibraryFile> get_downloads_list(const std::optional<std::string>& download_dir) {
  std::string folder_text;
  std::filesystem::path folder;
  if (download_dir && !download_dir->empty()) {
    folder_text = *download_dir;
    folder = std::filesystem::path(*download_dir);
  } else {
    folder = working_download_dir();
    folder_text = platform::path_to_utf8(folder);
  }
  std::vector<LibraryFile> files;
  files.reserve(256);
  const std::string prefix = folder_text.ends_with('/') ? folder_text : folder_text + "/";
  const MediaType* type = nullptr;  // of the entry that was last wanted
  platform::list_files(
      folder,
      [&](std::string_view name) {
        type = listed_type(name);
        return type != nullptr;
      },
      [&](std::string_view raw_name, const platform::ListedFile& found) {
        LibraryFile file;
        file.name = platform::lossy_utf8(raw_name);
        file.path = prefix + file.name;
        file.size_bytes = found.size_bytes;
        file.size_formatted = format_size(found.size_bytes);
        file.modified = format_age(found.modified_ns, platform::now_unix_ns());
        file.ext = type->extension;
        // Whole milliseconds, rounded down also before 1970.
        file.modified_ms = found.modified_ns / 1'000'000 - (found.modified_ns % 1'000'000 < 0 ? 1 : 0);
        file.kind = kind_name(type->kind);
        files.push_back(std::move(file));
      });
  sort_library(files);
  return files;
}

}  // namespace tovira

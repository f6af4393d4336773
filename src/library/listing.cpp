// One directory pass; one statx per media-named entry (the entry's own
// size and time), and a second only for symbolic links (is the target a
// regular file?).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <array>
#include <cstring>
#include <memory>

#include "library/library.hpp"
#include "platform/platform.hpp"

namespace tovira {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

constexpr std::array<std::string_view, 8> kMediaExtensions{"mp4", "mkv", "webm", "mov", "flv", "mp3", "m4a", "wav"};

// Lower-cases an extension and tells whether it is a library type. The
// library types are ASCII; the only non-ASCII letter whose lower case is one
// of their letters is the Kelvin sign (U+212A, lower case "k").
std::optional<std::string> media_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  std::string lower;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(ext[i]);
    if (c < 0x80) {
      lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    } else if (ext.substr(i, 3) == "\xE2\x84\xAA") {
      lower.push_back('k');
      i += 2;
    } else {
      return std::nullopt;  // cannot lower-case to a library type
    }
  }
  for (auto known : kMediaExtensions) {
    if (lower == known) return lower;
  }
  return std::nullopt;
}

std::int64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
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
  if (folder.native().find('\0') != std::string::npos) return files;

  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return files;
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return files;
  }
  const int dir_fd = dirfd(dir.get());
  const std::string prefix = folder_text.ends_with('/') ? folder_text : folder_text + "/";

  while (dirent* entry = readdir(dir.get())) {
    if (entry->d_type == DT_DIR) continue;
    std::string_view raw_name(entry->d_name);
    auto ext = media_extension(raw_name);
    if (!ext) continue;

    struct statx own {};
    if (statx(dir_fd, entry->d_name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE | STATX_MTIME,
              &own) != 0) {
      continue;
    }
    if (S_ISLNK(own.stx_mode)) {
      struct statx target {};
      if (statx(dir_fd, entry->d_name, AT_NO_AUTOMOUNT, STATX_TYPE, &target) != 0 || !S_ISREG(target.stx_mode)) {
        continue;
      }
    } else if (!S_ISREG(own.stx_mode)) {
      continue;
    }

    LibraryFile file;
    file.name = platform::lossy_utf8(raw_name);
    file.path = prefix + file.name;
    file.size_bytes = own.stx_size;
    file.size_formatted = format_size(own.stx_size);
    const std::int64_t modified =
        static_cast<std::int64_t>(own.stx_mtime.tv_sec) * 1'000'000'000 + own.stx_mtime.tv_nsec;
    file.modified = format_age(modified, now_ns());
    file.ext = std::move(*ext);
    file.modified_ms = static_cast<std::int64_t>(own.stx_mtime.tv_sec) * 1000 + own.stx_mtime.tv_nsec / 1'000'000;
    files.push_back(std::move(file));
  }
  sort_library(files);
  return files;
}

}  // namespace tovira

/*
 * Reads a zip archive from memory with libarchive and returns the bytes of the single entry whose
 * path equals the requested name. Every header is walked to the end, so a path that escapes the
 * folder, or a second copy of the name anywhere in the archive, fails the whole call. The matching
 * entry is read in 64 KiB pieces under a size cap.
 */
#include "tools/zip_entry.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <memory>
#include <optional>

namespace tovira {
namespace {

struct ReadFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ReadFree>;

std::string damaged(archive* handle) {
  const char* text = archive_error_string(handle);
  return fmt::format("the archive is damaged: {}", text != nullptr ? text : "unknown error");
}

// "/x", "../x", "a/../../x", and their backslash forms.
bool climbs_out(std::string_view path) {
  // Any segment equal to ".." counts, even if earlier segments would cancel it, so "a/../b" is
  // refused too.
  if (path.starts_with('/') || path.starts_with('\\')) return true;
  while (!path.empty()) {
    auto end = path.find_first_of("/\\");
    if (path.substr(0, end) == "..") return true;
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

std::expected<std::string, std::string> extract_zip_entry(std::string_view archive_bytes, std::string_view name,
                                                          std::size_t max_bytes) {
  ArchiveReader reader(archive_read_new());
  if (!reader) return std::unexpected(std::string("out of memory"));
  if (archive_read_support_format_zip(reader.get()) != ARCHIVE_OK ||
      archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK) {
    return std::unexpected(damaged(reader.get()));
  }

  std::optional<std::string> content;
  for (;;) {
    archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // ARCHIVE_WARN is tolerated; only worse statuses end the call.
    if (status < ARCHIVE_WARN) return std::unexpected(damaged(reader.get()));
    const char* raw_path = archive_entry_pathname(entry);
    // A null pathname becomes empty, which matches no non-empty name and does not count as
    // climbing out.
    std::string_view path = raw_path != nullptr ? raw_path : "";
    if (climbs_out(path)) return std::unexpected(fmt::format("the archive holds a path outside its folder: {}", path));
    if (path != name) continue;
    if (content) return std::unexpected(fmt::format("the archive holds {} twice", name));
    if (archive_entry_filetype(entry) != AE_IFREG)
      return std::unexpected(fmt::format("{} in the archive is not a file", name));

    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
      la_ssize_t n = archive_read_data(reader.get(), buffer, sizeof buffer);
      if (n < 0) return std::unexpected(damaged(reader.get()));
      if (n == 0) break;
      // Written as a subtraction so it cannot overflow, since bytes.size() never exceeds
      // max_bytes. Example: with a cap of 100, 90 bytes held and 20 just read, 20 > 10 and the
      // entry is refused.
      if (static_cast<std::size_t>(n) > max_bytes - bytes.size()) {
        return std::unexpected(fmt::format("{} in the archive is larger than {} bytes", name, max_bytes));
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    content = std::move(bytes);
  }
  if (!content) return std::unexpected(fmt::format("the archive holds no {}", name));
  return std::move(*content);
}

}  // namespace tovira

/*
 * Creates a uniquely named concat list, writes the text and owns the file, deleting it on remove()
 * or destruction; a moved-from object owns nothing.
 */
#include "studio/concat_list_file.hpp"

#include <utility>

#include "platform/platform.hpp"
#include "studio/leftovers.hpp"

namespace tovira {

std::expected<ConcatListFile, std::string> ConcatListFile::create(const std::filesystem::path& folder,
                                                                  std::string_view text) {
  // Sweeping first clears lists left by killed runs before this run's file exists.
  sweep_leftovers(folder, kConcatListBase);
  auto created = platform::create_unique_file(folder, owned_name_prefix(kConcatListBase), ".txt");
  if (!created) return std::unexpected(std::move(created.error()));
  // From here the file is ours: a failed write removes it on the way out.
  ConcatListFile file{std::move(created->path)};
  if (auto written = platform::write_all(created->fd.get(), text); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return file;
}

// Emptying the source path stops its destructor from deleting the file the new object now owns.
ConcatListFile::ConcatListFile(ConcatListFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

ConcatListFile::~ConcatListFile() { remove(); }

void ConcatListFile::remove() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
  path_.clear();
}

}  // namespace tovira

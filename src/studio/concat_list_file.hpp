// A concat list on disk, owned by one merge: a fresh, exclusively created
// file, so that merges running at once never share or delete each other's
// list. Removed when its owner is done with it; the lists of killed runs
// are swept when the next one is made.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovira {

inline constexpr std::string_view kConcatListBase = "tovira_concat_list_";

class ConcatListFile {
 public:
  // Creates tovira_concat_list_<pid>_XXXXXX.txt in `folder` holding `text`.
  // Failures are the system text plus " (os error N)"; nothing is left behind.
  static std::expected<ConcatListFile, std::string> create(const std::filesystem::path& folder, std::string_view text);

  ConcatListFile(ConcatListFile&& other) noexcept;
  ConcatListFile& operator=(ConcatListFile&&) = delete;
  ConcatListFile(const ConcatListFile&) = delete;
  ConcatListFile& operator=(const ConcatListFile&) = delete;
  ~ConcatListFile();

  const std::filesystem::path& path() const { return path_; }
  // Deletes the file now; errors are ignored. Later calls do nothing.
  void remove();

 private:
  explicit ConcatListFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace tovira

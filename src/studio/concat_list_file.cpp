#include "studio/concat_list_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "platform/unique_fd.hpp"

namespace tovira {
namespace {

constexpr std::string_view kPrefix = "tovira_concat_list_";
constexpr std::string_view kSuffix = ".txt";

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

std::expected<ConcatListFile, std::string> ConcatListFile::create(const std::filesystem::path& folder,
                                                                  std::string_view text) {
  std::string pattern = (folder / (std::string(kPrefix) + "XXXXXX" + std::string(kSuffix))).native();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemps opens with O_CREAT | O_EXCL, retrying names until one is new.
  platform::UniqueFd fd(::mkostemps(name.data(), static_cast<int>(kSuffix.size()), O_CLOEXEC));
  if (!fd) return std::unexpected(platform::os_error_text(errno));
  // From here the file is ours: a failed write removes it on the way out.
  ConcatListFile file{std::filesystem::path(name.data())};
  if (int error = write_all(fd.get(), text)) return std::unexpected(platform::os_error_text(error));
  if (::close(fd.release()) != 0 && errno != EINTR) return std::unexpected(platform::os_error_text(errno));
  return file;
}

ConcatListFile::ConcatListFile(ConcatListFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

ConcatListFile::~ConcatListFile() { remove(); }

void ConcatListFile::remove() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace tovira

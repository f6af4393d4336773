#include "tools/ytdlp_fetch_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/platform.hpp"
#include "platform/unique_fd.hpp"

namespace tovira {
namespace {

using platform::UniqueFd;

std::unexpected<std::string> os_failure() { return std::unexpected(platform::os_error_text(errno)); }

// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

int fsync_retrying(int fd) {
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

std::expected<std::filesystem::path, std::string> save_executable(const std::filesystem::path& dir,
                                                                  std::string_view name, std::string_view bytes) {
  // A leading dot and a suffix keep a half-written file from ever being
  // found under the program's name.
  std::string pattern = (dir / ("." + std::string(name) + ".download-XXXXXX")).native();
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) return os_failure();
  TemporaryFile temporary(pattern);

  if (!write_all(fd.get(), bytes)) return os_failure();
  if (fsync_retrying(fd.get()) != 0) return os_failure();
  if (::fchmod(fd.get(), 0755) != 0) return os_failure();
  // Some file systems report a failed write-back only at close.
  if (::close(fd.release()) != 0) return os_failure();

  std::filesystem::path target = dir / name;
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) return os_failure();
  temporary.keep();

  // Makes the rename itself survive a crash. The new program is complete and
  // in place whether or not this succeeds, so a failure here is not one of
  // the download; some file systems refuse to sync a folder at all.
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) (void)fsync_retrying(folder.get());
  return target;
}

}  // namespace tovira

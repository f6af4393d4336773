// Folder listings, whole-file replacement, and reads and writes on
// descriptors. Every descriptor is opened close-on-exec.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <random>

#include "platform/platform.hpp"

namespace tovira::platform {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::unexpected<std::string> os_failure(int error_number = errno) {
  return std::unexpected(os_error_text(error_number));
}

int fsync_retrying(int fd) {
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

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

}  // namespace

// One directory pass; one statx per wanted entry (the entry's own size and
// time), and a second only for symbolic links (is the target a regular
// file?). Entries the directory already calls folders are never looked at.
bool list_files(const std::filesystem::path& folder, const std::function<bool(std::string_view name)>& wanted,
                const std::function<void(std::string_view name, const ListedFile& file)>& found) {
  if (folder.native().find('\0') != std::string::npos) return false;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return false;
  }
  const int dir_fd = dirfd(dir.get());
  while (dirent* entry = readdir(dir.get())) {
    if (entry->d_type == DT_DIR) continue;
    if (!wanted(std::string_view(entry->d_name))) continue;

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
    ListedFile file;
    file.size_bytes = own.stx_size;
    file.modified_ns = static_cast<std::int64_t>(own.stx_mtime.tv_sec) * 1'000'000'000 + own.stx_mtime.tv_nsec;
    found(std::string_view(entry->d_name), file);
  }
  return true;
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                                       std::filesystem::perms mode, bool flush) {
  const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  // A leading dot and a suffix keep a half-written file from ever being
  // found under the target's name.
  std::string pattern = (dir / ("." + target.filename().native() + ".new-XXXXXX")).native();
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) return os_failure();
  TemporaryFile temporary(pattern);

  if (auto written = write_all(fd.get(), bytes); !written) return std::unexpected(written.error());
  if (flush && fsync_retrying(fd.get()) != 0) return os_failure();
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return os_failure();
  // Some file systems report a failed write-back only at close.
  if (::close(fd.release()) != 0) return os_failure();

  if (::rename(temporary.path().c_str(), target.c_str()) != 0) return os_failure();
  temporary.keep();

  // Makes the rename itself survive a crash. The new file is complete and in
  // place whether or not this succeeds, so a failure here is not one of the
  // write; some file systems refuse to sync a folder at all.
  if (!flush) return {};
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) (void)fsync_retrying(folder.get());
  return {};
}

std::expected<std::string, FileReadError> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto failed = [](int error_number) {
    return std::unexpected(FileReadError{
        error_number == ENOENT || error_number == ENOTDIR ? FileReadFailure::missing : FileReadFailure::failed,
        os_error_text(error_number)});
  };
  // Without O_NONBLOCK, opening a FIFO waits for a writer for ever.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENXIO || errno == EISDIR) return std::unexpected(FileReadError{FileReadFailure::not_regular, {}});
    return failed(errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failed(errno);
  if (!S_ISREG(info.st_mode)) return std::unexpected(FileReadError{FileReadFailure::not_regular, {}});
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    return std::unexpected(FileReadError{FileReadFailure::too_large, {}});
  }
  // The size can change while it is read: read up to one byte past the
  // limit to know.
  std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t filled = 0;
  while (true) {
    if (filled == text.size()) {
      if (text.size() > max_bytes) return std::unexpected(FileReadError{FileReadFailure::too_large, {}});
      text.resize(std::min(max_bytes + 1, text.size() * 2));
    }
    auto got = read_some(fd.get(), std::span(text).subspan(filled));
    if (!got) return failed(got.error());
    if (*got == 0) break;
    filled += *got;
  }
  text.resize(filled);
  return text;
}

std::expected<std::size_t, int> read_some(int fd, std::span<char> buffer) {
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_failure();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<CreatedFile, std::string> create_unique_file(const std::filesystem::path& folder, std::string_view prefix,
                                                           std::string_view suffix, FileAccess access) {
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // mkostemps would do, but always makes the file 0600; an output that
  // others may read gets 0666 less the umask, like any new file.
  const mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
  std::random_device random;
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 6; ++i) name.push_back(kLetters[random() % kLetters.size()]);
    name.append(suffix);
    auto path = folder / name;
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd) return CreatedFile{std::move(path), std::move(fd)};
    error = errno;
  }
  return os_failure(error);
}

}  // namespace tovira::platform

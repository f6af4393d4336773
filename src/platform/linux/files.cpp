// Plain file descriptors: exclusive creation, whole writes, reads.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/platform.hpp"

namespace tovira::platform {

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
  return std::unexpected(os_error_text(error));
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::size_t, std::string> read_some(int fd, std::span<char> buffer) {
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
}

pid_t current_process_id() { return ::getpid(); }

bool process_exists(pid_t pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

std::optional<std::filesystem::path> runtime_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && ::access(runtime, W_OK | X_OK) == 0) {
    return std::filesystem::path(runtime);
  }
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && tmp[0] == '/') return std::filesystem::path(tmp);
  return std::filesystem::path("/tmp");
}

}  // namespace tovira::platform

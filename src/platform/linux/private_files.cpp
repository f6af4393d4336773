// Private folders (mkdtemp) and renames that never replace (renameat2), for
// jobs that must not touch files that are already there.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform.hpp"

namespace tovira::platform {

std::expected<std::filesystem::path, std::string> make_private_dir(const std::filesystem::path& parent,
                                                                   std::string_view prefix) {
  std::string name = (parent / std::string(prefix)).native() + "XXXXXX";
  if (name.find('\0') != std::string::npos) return std::unexpected(os_error_text(EINVAL));
  if (::mkdtemp(name.data()) == nullptr) return std::unexpected(os_error_text(errno));
  return std::filesystem::path(name);
}

std::expected<void, std::string> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int error = errno;
  if (error != EINVAL && error != ENOSYS) return std::unexpected(os_error_text(error));
  // A file system without the flag: a hard link fails on an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(os_error_text(errno));
  ::unlink(from.c_str());
  return {};
}

}  // namespace tovira::platform

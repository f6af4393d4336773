// Standard input and output handed over to a line protocol.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.hpp"

namespace tovira::platform {
namespace {

// Keeps the original stream on a new close-on-exec descriptor and puts the
// replacement (a file opened with `flags`, or standard error) in its place.
std::expected<UniqueFd, std::string> take_stream(int fd, const char* replacement, int flags) {
  UniqueFd kept(fcntl(fd, F_DUPFD_CLOEXEC, 3));
  if (!kept) return std::unexpected(os_error_text(errno));
  UniqueFd other(replacement != nullptr ? ::open(replacement, flags | O_CLOEXEC)
                                        : fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
  if (other) dup2(other.get(), fd);
  return kept;
}

}  // namespace

std::expected<StandardStreams, std::string> take_standard_streams() {
  signal(SIGPIPE, SIG_IGN);
  auto in = take_stream(STDIN_FILENO, "/dev/null", O_RDONLY);
  if (!in) return std::unexpected(in.error());
  auto out = take_stream(STDOUT_FILENO, nullptr, 0);
  if (!out) return std::unexpected(out.error());
  return StandardStreams{std::move(*in), std::move(*out)};
}

}  // namespace tovira::platform

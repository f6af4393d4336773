// Short queries of outside programs, bounded in time and size: a program
// that hangs or floods its output must not hold the caller.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/platform.hpp"

namespace tovira::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage, so the
// call goes through syscall() until the header is mended.
int open_process_descriptor(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1'000'000));
}

// Waits until `fd` is readable or the deadline passes; false on the deadline.
bool wait_readable(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    int ready = ::poll(&entry, 1, remaining_ms(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::optional<std::string> command_output(const std::filesystem::path& program, std::vector<std::string> args,
                                          std::chrono::milliseconds limit, std::size_t max_bytes) {
  const auto deadline = Clock::now() + limit;
  SpawnRequest request;
  request.program = program;
  request.args = std::move(args);
  request.out = Stdio::pipe;
  request.err = Stdio::null_device;
  request.own_process_group = true;
  auto child = spawn(request);
  if (!child) return std::nullopt;

  auto give_up = [&]() -> std::optional<std::string> {
    signal_process_group(child->pid(), StopSignal::kill);
    child->stdout_pipe().reset();
    (void)child->wait();
    return std::nullopt;
  };

  std::string output;
  const int out = child->stdout_pipe().get();
  char buffer[4096];
  for (;;) {
    if (!wait_readable(out, deadline)) return give_up();
    ssize_t n = ::read(out, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return give_up();
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > max_bytes - output.size()) return give_up();
    output.append(buffer, static_cast<std::size_t>(n));
  }
  child->stdout_pipe().reset();

  // The output is closed; the program may still linger. Without a process
  // descriptor (kernels before 5.3) the wait is not bounded.
  UniqueFd exited(open_process_descriptor(child->pid()));
  if (exited && !wait_readable(exited.get(), deadline)) return give_up();
  auto code = child->wait();
  if (!code || *code != 0) return std::nullopt;
  return output;
}

}  // namespace tovira::platform

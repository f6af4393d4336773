// Children through posix_spawn (an argument vector, no shell), watched in
// one poll loop: both output pipes, the child's process descriptor (it
// becomes readable when the child ends, before it is reaped) and the stop's
// event descriptor. Every descriptor of ours is close-on-exec and the child
// closes everything above standard error, so concurrent jobs never hold
// each other's pipe ends open.
//
// Why signalling is safe: the group is signalled only from this loop, and
// only while the child is unreaped. A child that has ended but is not reaped
// keeps its id (and so its group's id) taken, so a signal reaches what it
// started and nothing else; waitpid comes after the last signal.
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>

#include "platform/line_splitter.hpp"
#include "platform/platform.hpp"
#include "platform/unique_fd.hpp"

namespace tovira::platform {

struct ChildStop::State {
  std::atomic<bool> requested{false};
  UniqueFd wake;  // an eventfd, readable once requested; none when it could not be made
};

ChildStop::ChildStop() : state_(std::make_shared<State>()) {
  state_->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

void ChildStop::request() const {
  if (state_->requested.exchange(true)) return;
  if (state_->wake) {
    const std::uint64_t one = 1;
    // The counter cannot overflow with one write; a failure leaves the
    // flag, which the loop also reads on its short tick.
    [[maybe_unused]] auto written = ::write(state_->wake.get(), &one, sizeof one);
  }
}

bool ChildStop::requested() const { return state_->requested.load(); }

std::string path_argument(const std::filesystem::path& path) { return path.native(); }

namespace {

using Clock = std::chrono::steady_clock;

// After the group was killed, its streams close at once, unless something
// left the group and holds them; the job does not wait for that one.
constexpr std::chrono::milliseconds kDrainAfterKill{2000};
// Without an event descriptor or a process descriptor (kernels before 5.3),
// the loop looks at the flag and the child this often.
constexpr std::chrono::milliseconds kFallbackTick{50};
constexpr std::size_t kReadSize = 8192;

class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }
  bool ok() const { return ok_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

class SpawnAttr {
 public:
  SpawnAttr() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  posix_spawnattr_t* get() { return &attr_; }
  bool ok() const { return ok_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage, so the
// call goes through syscall() until the header is mended.
int open_process_descriptor(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Whether the child has ended, leaving it unreaped.
bool has_ended(pid_t pid) {
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  return r == 0 && info.si_pid == pid;
}

struct Stream {
  const char* name;
  const std::function<void(std::string_view)>* handler;
  UniqueFd fd;
  LineSplitter splitter;
};

struct Started {
  pid_t pid = -1;
  UniqueFd out;
  UniqueFd err;
};

// Starts the child in a group of its own; the error number when it cannot.
std::expected<Started, int> start(const ChildRequest& request) {
  if (has_nul(request.program.native())) return std::unexpected(EINVAL);
  for (const auto& arg : request.args) {
    if (has_nul(arg)) return std::unexpected(EINVAL);
  }
  if (request.working_dir && has_nul(request.working_dir->native())) return std::unexpected(EINVAL);

  FileActions actions;
  SpawnAttr attr;
  if (!actions.ok() || !attr.ok()) return std::unexpected(ENOMEM);

  Started started;
  UniqueFd out_write, err_write;
  auto wire = [&](bool piped, int target, UniqueFd& read_end, UniqueFd& write_end) -> int {
    if (!piped) return posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", O_WRONLY, 0);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    // dup2 clears close-on-exec on the target descriptor.
    return posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), target);
  };
  if (int e = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0)) {
    return std::unexpected(e);
  }
  if (int e = wire(static_cast<bool>(request.on_stdout_line), STDOUT_FILENO, started.out, out_write)) {
    return std::unexpected(e);
  }
  if (int e = wire(static_cast<bool>(request.on_stderr_line), STDERR_FILENO, started.err, err_write)) {
    return std::unexpected(e);
  }
  // Descriptors that libraries opened without close-on-exec stay ours.
  if (int e = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3)) return std::unexpected(e);
  if (request.working_dir) {
    if (int e = posix_spawn_file_actions_addchdir_np(actions.get(), request.working_dir->c_str())) {
      return std::unexpected(e);
    }
  }

  // A child starts with default signal handling and nothing blocked, whatever
  // this process ignores (SIGPIPE) or blocks, as the leader of a new group.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGCHLD}) sigaddset(&defaults, signal);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(attr.get(), &defaults);
  posix_spawnattr_setsigmask(attr.get(), &empty);
  posix_spawnattr_setpgroup(attr.get(), 0);
  posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> storage;
  storage.reserve(request.args.size() + 1);
  storage.push_back(request.program.native());
  for (const auto& arg : request.args) storage.push_back(arg);
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_storage = child_environment();
  std::vector<char*> envp;
  envp.reserve(env_storage.size() + 1);
  for (auto& entry : env_storage) envp.push_back(entry.data());
  envp.push_back(nullptr);

  if (int e = posix_spawn(&started.pid, request.program.c_str(), actions.get(), attr.get(), argv.data(), envp.data())) {
    return std::unexpected(e);
  }
  return started;
}

// The loop of one started child, up to (not including) its reaping.
class Watch {
 public:
  Watch(const ChildRequest& request, const ChildStop& stop, Started& started, ChildResult& result)
      : request_(request),
        stop_(stop),
        pid_(started.pid),
        result_(result),
        exited_(open_process_descriptor(started.pid)),
        streams_{Stream{"standard output", &request.on_stdout_line, std::move(started.out),
                        LineSplitter(request.max_line_bytes)},
                 Stream{"standard error", &request.on_stderr_line, std::move(started.err),
                        LineSplitter(request.max_line_bytes)}} {
    if (request.time_limit) deadline_ = Clock::now() + *request.time_limit;
  }

  void run() {
    while (!leader_ended_ || open_streams() > 0) {
      look_at_the_clock_and_the_stop();
      if (leader_ended_ && open_streams() == 0) break;
      wait_and_read();
    }
  }

 private:
  int open_streams() const {
    return static_cast<int>(std::ranges::count_if(streams_, [](const Stream& s) { return static_cast<bool>(s.fd); }));
  }

  void signal_group(int signal) { ::kill(-pid_, signal); }

  void kill_group() {
    signal_group(SIGKILL);
    // What it left behind is killed too, but the child itself ended its own way.
    if (!leader_ended_) result_.killed = true;
    kill_at_.reset();
    if (!drain_until_) drain_until_ = Clock::now() + kDrainAfterKill;
  }

  void begin_stop() {
    if (stopping_) return;
    stopping_ = true;
    if (leader_ended_ || request_.stop_grace.count() <= 0) {
      kill_group();
    } else {
      signal_group(SIGINT);
      kill_at_ = Clock::now() + request_.stop_grace;
    }
  }

  void on_leader_ended() {
    leader_ended_ = true;
    // What it started and left behind goes with it once a stop was asked.
    if (stopping_) kill_group();
  }

  void look_at_the_clock_and_the_stop() {
    if (!stopping_ && stop_.requested()) {
      result_.stop_requested = true;
      begin_stop();
    }
    const auto now = Clock::now();
    if (!stopping_ && deadline_ && now >= *deadline_) {
      result_.timed_out = true;
      begin_stop();
    }
    if (kill_at_ && now >= *kill_at_) kill_group();
    if (drain_until_ && now >= *drain_until_) {
      for (auto& stream : streams_) stream.fd.reset();
    }
    if (!leader_ended_ && !exited_ && has_ended(pid_)) on_leader_ended();
  }

  int poll_timeout() const {
    std::optional<Clock::time_point> next;
    auto consider = [&](const std::optional<Clock::time_point>& at) {
      if (at && (!next || *at < *next)) next = at;
    };
    if (!stopping_) consider(deadline_);
    consider(kill_at_);
    consider(drain_until_);
    std::optional<std::chrono::milliseconds> wait;
    if (next) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
      wait = std::max(left, std::chrono::milliseconds(0));
    }
    const bool ticking = (!leader_ended_ && !exited_) || (!stopping_ && !stop_.state()->wake);
    if (ticking && (!wait || *wait > kFallbackTick)) wait = kFallbackTick;
    if (!wait) return -1;
    return static_cast<int>(std::min<long long>(wait->count(), 1'000'000));
  }

  void wait_and_read() {
    std::array<pollfd, 4> entries{};
    std::array<Stream*, 4> owners{};
    nfds_t count = 0;
    int exited_index = -1, wake_index = -1;
    for (auto& stream : streams_) {
      if (!stream.fd) continue;
      owners[count] = &stream;
      entries[count++] = {stream.fd.get(), POLLIN, 0};
    }
    if (!leader_ended_ && exited_) {
      exited_index = static_cast<int>(count);
      entries[count++] = {exited_.get(), POLLIN, 0};
    }
    if (!stopping_ && stop_.state()->wake) {
      wake_index = static_cast<int>(count);
      entries[count++] = {stop_.state()->wake.get(), POLLIN, 0};
    }
    const int ready = ::poll(entries.data(), count, poll_timeout());
    if (ready <= 0) return;  // the clock, a signal, or a failure: looked at again above
    for (nfds_t i = 0; i < count; ++i) {
      if (entries[i].revents == 0) continue;
      if (static_cast<int>(i) == exited_index) {
        on_leader_ended();
      } else if (static_cast<int>(i) == wake_index) {
        // The flag is read at the top of the loop; the event stays readable.
      } else {
        read_from(*owners[i]);
      }
    }
  }

  void lose(Stream& stream, std::string why) {
    stream.fd.reset();
    if (result_.lost_output.empty()) result_.lost_output = std::string(stream.name) + ": " + why;
  }

  void read_from(Stream& stream) {
    std::array<char, kReadSize> buffer;
    const ssize_t n = ::read(stream.fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return;
      stream.splitter.drop_partial_line();
      return lose(stream, os_error_text(errno));
    }
    try {
      if (n == 0) {
        stream.fd.reset();
        stream.splitter.finish(*stream.handler);
        return;
      }
      if (!stream.splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), *stream.handler)) {
        lose(stream, "a line longer than " + std::to_string(request_.max_line_bytes) + " bytes");
      }
    } catch (const std::exception& error) {
      // Closing our end makes the child's writes fail, so it still ends.
      lose(stream, error.what());
    } catch (...) {
      lose(stream, "unknown exception");
    }
  }

  const ChildRequest& request_;
  const ChildStop& stop_;
  pid_t pid_;
  ChildResult& result_;
  UniqueFd exited_;
  std::array<Stream, 2> streams_;
  std::optional<Clock::time_point> deadline_;
  std::optional<Clock::time_point> kill_at_;
  std::optional<Clock::time_point> drain_until_;
  bool leader_ended_ = false;
  bool stopping_ = false;
};

}  // namespace

ChildResult run_child(const ChildRequest& request, const ChildStop& stop) {
  ChildResult result;
  auto started = start(request);
  if (!started) {
    result.start_error = os_error_text(started.error());
    return result;
  }
  Watch(request, stop, *started, result).run();

  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(started->pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (reaped < 0) {
    // Reaped by someone else (a SIGCHLD ignored process-wide): it ended, how is unknown.
    result.end = ChildResult::End::signalled;
    return result;
  }
  if (WIFEXITED(status)) {
    result.end = ChildResult::End::exited;
    result.exit_code = WEXITSTATUS(status);
  } else {
    result.end = ChildResult::End::signalled;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return result;
}

}  // namespace tovira::platform

// Child processes through posix_spawn: an argument vector (no shell), a
// working directory, a choice per standard stream. Every descriptor of ours
// is close-on-exec and the child closes everything above standard error, so
// concurrent jobs never hold each other's pipe ends open.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/platform.hpp"

namespace tovira::platform {
namespace {

// RAII owner of posix_spawn file actions. ok() reports whether init succeeded, and destroy runs
// only in that case.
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

// Same pattern for spawn attributes.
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

}  // namespace

Child::Child(pid_t pid, UniqueFd out, UniqueFd err) : pid_(pid), out_(std::move(out)), err_(std::move(err)) {}

// The moved-from Child is left with pid -1, so its destructor and wait() treat it as having no
// process.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_(std::move(other.out_)), err_(std::move(other.err_)) {}

// Closes our pipe ends first, so a child still writing gets a broken pipe rather than blocking. If
// the process was never waited for, it is then reaped on a detached thread. A failure to start
// that thread is swallowed so the destructor cannot throw.
Child::~Child() {
  out_.reset();
  err_.reset();
  if (pid_ > 0) {
    // Never kill; reap in the background so no zombie is left behind.
    pid_t pid = pid_;
    try {
      std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (...) {
    }
  }
}

// Blocks until the child ends, retrying on EINTR. pid_ becomes -1 on either outcome, so a second
// call fails with ECHILD. A normal exit gives its status; death by a signal gives 128 plus the
// signal number, so SIGKILL (9) gives 137.
std::expected<int, std::string> Child::wait() {
  if (pid_ <= 0) return std::unexpected(os_error_text(ECHILD));
  int status = 0;
  pid_t result;
  do {
    result = waitpid(pid_, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result < 0) {
    int error = errno;
    pid_ = -1;
    return std::unexpected(os_error_text(error));
  }
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::unexpected(std::string("child ended in an unknown state"));
}

std::expected<Child, std::string> spawn(const SpawnRequest& request) {
  // Each string reaches the C API NUL-terminated, so an embedded NUL would silently shorten it;
  // such requests fail with EINVAL before anything is created.
  if (has_nul(request.program.native())) return std::unexpected(os_error_text(EINVAL));
  for (const auto& arg : request.args) {
    if (has_nul(arg)) return std::unexpected(os_error_text(EINVAL));
  }
  if (request.working_dir && has_nul(request.working_dir->native())) {
    return std::unexpected(os_error_text(EINVAL));
  }

  FileActions actions;
  SpawnAttr attr;
  if (!actions.ok() || !attr.ok()) return std::unexpected(os_error_text(ENOMEM));

  UniqueFd out_read, out_write, err_read, err_write;
  // Both ends are close-on-exec, so neither leaks into other children. On failure it returns
  // errno, and the UniqueFd owners close whatever was already made.
  auto make_pipe = [](UniqueFd& read_end, UniqueFd& write_end) -> int {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return errno;
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return 0;
  };
  if (request.out == Stdio::pipe) {
    if (int e = make_pipe(out_read, out_write)) return std::unexpected(os_error_text(e));
  }
  if (request.err == Stdio::pipe) {
    if (int e = make_pipe(err_read, err_write)) return std::unexpected(os_error_text(e));
  }

  // Adds the file action for one standard stream and returns 0 or the posix_spawn error code;
  // inherit adds nothing and leaves the parent's descriptor in place.
  auto wire = [&](Stdio choice, int target, const UniqueFd& pipe_end, int open_flags) -> int {
    switch (choice) {
      case Stdio::null_device:
        return posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", open_flags, 0);
      case Stdio::pipe:
        // dup2 clears close-on-exec on the target descriptor.
        return posix_spawn_file_actions_adddup2(actions.get(), pipe_end.get(), target);
      case Stdio::inherit:
        return 0;
    }
    return 0;
  };
  if (int e = wire(request.in, STDIN_FILENO, UniqueFd{}, O_RDONLY)) return std::unexpected(os_error_text(e));
  if (int e = wire(request.out, STDOUT_FILENO, out_write, O_WRONLY)) return std::unexpected(os_error_text(e));
  if (int e = wire(request.err, STDERR_FILENO, err_write, O_WRONLY)) return std::unexpected(os_error_text(e));
  // Descriptors that libraries opened without close-on-exec stay ours.
  if (int e = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3)) return std::unexpected(os_error_text(e));
  if (request.working_dir) {
    if (int e = posix_spawn_file_actions_addchdir_np(actions.get(), request.working_dir->c_str())) {
      return std::unexpected(os_error_text(e));
    }
  }

  // A child starts with default signal handling and nothing blocked, whatever
  // this process ignores (SIGPIPE) or blocks.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGCHLD);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(attr.get(), &defaults);
  posix_spawnattr_setsigmask(attr.get(), &empty);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (request.own_process_group) {
    posix_spawnattr_setpgroup(attr.get(), 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(attr.get(), flags);

  // argv[0] is the program path itself. storage owns the strings, so the char* pointers in argv
  // stay valid until posix_spawn returns.
  std::vector<std::string> storage;
  storage.reserve(request.args.size() + 1);
  storage.push_back(request.program.native());
  for (const auto& arg : request.args) storage.push_back(arg);
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  // The environment comes from child_environment, so variables this process set for itself appear
  // with their originals.
  std::vector<std::string> env_storage = child_environment();
  std::vector<char*> envp;
  envp.reserve(env_storage.size() + 1);
  for (auto& entry : env_storage) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // On success, the write ends held by this function's UniqueFds close when it returns. The parent
  // keeps only the read ends, which reach end of file once the child's copies are closed.
  int e = posix_spawn(&pid, request.program.c_str(), actions.get(), attr.get(), argv.data(), envp.data());
  if (e != 0) return std::unexpected(os_error_text(e));
  return Child(pid, std::move(out_read), std::move(err_read));
}

void signal_process_group(pid_t leader, StopSignal signal) {
  // Signals the whole group through a negative pid. Leaders 0 and 1 are refused because they would
  // make it kill(0) or kill(-1), which reach this process's own group or every process it may
  // signal.
  if (leader <= 1) return;
  ::kill(-leader, signal == StopSignal::interrupt ? SIGINT : SIGKILL);
}

pid_t current_process_id() { return ::getpid(); }

bool process_exists(pid_t pid) {
  if (pid <= 0) return false;
  // Signal 0 only checks. Success or EPERM (present but not ours to signal) means the pid is in
  // use.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace tovira::platform

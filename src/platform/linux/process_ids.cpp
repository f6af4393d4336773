// Process ids for names of files that outlive a run (the studio's part
// files): whose they are, and whether that process still lives.
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.hpp"

namespace tovira::platform {

pid_t current_process_id() { return ::getpid(); }

bool process_exists(pid_t pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace tovira::platform

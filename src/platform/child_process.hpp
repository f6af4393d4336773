// The one way the program runs a child (yt-dlp, ffmpeg, ffprobe, a tool's
// "--version"): its standard input is the null device, its output streams
// are read together on the calling thread and handed on line by line, it
// runs in a process group of its own so that it and everything it starts
// are stopped together, and it ends in a typed result. Nothing here names a
// descriptor or a process id: the Windows implementation (CreateProcessW in
// a Job Object) sits beside the Linux one behind the same calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira::platform {

// Asks a child to stop, from any thread, at any time: before it starts (it
// is then stopped as soon as it runs), while it runs, or after it ended (a
// request then does nothing). Copies share one request; once made it holds
// for every run that uses this stop. Requesting only raises a flag and
// wakes the runner: the runner alone signals the child, and never after it
// has reaped it, so a signal cannot reach a process that took over its id.
class ChildStop {
 public:
  ChildStop();
  void request() const;
  bool requested() const;

  struct State;  // the implementation's
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

struct ChildRequest {
  std::filesystem::path program;  // a path; never looked up on PATH
  // argv[1..]: UTF-8, except that on Linux a path is bytes as they stand
  // (see path_argument).
  std::vector<std::string> args;
  std::optional<std::filesystem::path> working_dir;
  // Each line of a stream, without its line end, on the runner's thread, as
  // soon as it arrives. A stream without a handler goes to the null device.
  std::function<void(std::string_view)> on_stdout_line;
  std::function<void(std::string_view)> on_stderr_line;
  // A stream with a longer line stops being read (0: lines of any length).
  std::size_t max_line_bytes = 0;
  // The child is stopped when it has not ended within this time.
  std::optional<std::chrono::milliseconds> time_limit;
  // How a stop goes: an interrupt to the whole group, then a kill of the
  // group when it has not ended after the grace; with no grace, the kill at
  // once.
  std::chrono::milliseconds stop_grace{0};
};

struct ChildResult {
  enum class End {
    exited,      // exit_code holds its code
    signalled,   // signal holds the signal that ended it
    not_started  // start_error holds why
  };
  End end = End::not_started;
  int exit_code = -1;
  int signal = 0;
  std::string start_error;  // the system's text, " (os error N)"
  // Why we stopped it, when we did: a request, or its time limit. A child
  // can still end well after a request that came too late to matter.
  bool stop_requested = false;
  bool timed_out = false;
  bool killed = false;  // it was killed (after the grace, or at once)
  // Why a stream stopped being read before its end (a line beyond the cap,
  // a handler that threw); empty when both were read to the end.
  std::string lost_output;

  bool succeeded() const { return end == End::exited && exit_code == 0; }
  // How it ended, for a log line: "exit code 1", "signal 9", "not started: …".
  std::string describe() const;
};

// Starts the child and returns when it has ended and both streams are read;
// the child is then reaped. Nothing of it outlives the call: when it ends
// after a stop, what is left of its group is killed too.
ChildResult run_child(const ChildRequest& request, const ChildStop& stop = {});

// A path as a child's argument: its bytes on Linux, UTF-8 on Windows.
std::string path_argument(const std::filesystem::path& path);

// Runs a program for a short answer (its "--version", say): standard error
// goes to the null device, and the output is its lines joined by line
// feeds. `output` is only meant when ok(); a program that has not ended
// within `limit` or writes more than `max_bytes` is killed with all it
// started.
struct CommandOutput {
  ChildResult result;
  std::string output;
  bool too_long = false;
  bool ok() const { return result.succeeded() && !too_long && result.lost_output.empty(); }
};
CommandOutput command_output(const std::filesystem::path& program, std::vector<std::string> args,
                             std::chrono::milliseconds limit, std::size_t max_bytes = 64 * 1024);

}  // namespace tovira::platform

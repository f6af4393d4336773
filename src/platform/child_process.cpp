// The parts of the child runner that are the same on every system.
#include "platform/child_process.hpp"

#include <fmt/format.h>

namespace tovira::platform {

std::string ChildResult::describe() const {
  std::string text;
  switch (end) {
    case End::exited:
      text = fmt::format("exit code {}", exit_code);
      break;
    case End::signalled:
      text = fmt::format("signal {}", signal);
      break;
    case End::not_started:
      // A child that never started returns at once, without any of the flags below.
      return "not started: " + start_error;
  }
  // Flags follow in a fixed order, for example "signal 9, after its time limit, killed".
  if (timed_out) text += ", after its time limit";
  if (stop_requested) text += ", stopped on request";
  if (killed) text += ", killed";
  if (!lost_output.empty()) text += ", output lost (" + lost_output + ")";
  return text;
}

CommandOutput command_output(const std::filesystem::path& program, std::vector<std::string> args,
                             std::chrono::milliseconds limit, std::size_t max_bytes) {
  CommandOutput answer;
  ChildStop stop;
  ChildRequest request;
  request.program = program;
  request.args = std::move(args);
  request.time_limit = limit;
  request.max_line_bytes = max_bytes;
  request.on_stdout_line = [&](std::string_view line) {
    if (answer.too_long) return;
    // The length counts the line feed that would join the two: output "ab" plus line "cd" gives 5.
    const std::size_t joined = answer.output.empty() ? line.size() : answer.output.size() + 1 + line.size();
    // Past max_bytes the output is cleared and the child is asked to stop; too_long makes every
    // later line return at once.
    if (joined > max_bytes) {
      answer.too_long = true;
      answer.output.clear();
      stop.request();
      return;
    }
    if (!answer.output.empty()) answer.output += '\n';
    answer.output.append(line);
  };
  // The stop is local to this call, so only the size check above ever requests it.
  answer.result = run_child(request, stop);
  return answer;
}

}  // namespace tovira::platform

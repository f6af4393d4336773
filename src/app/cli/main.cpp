// tovira-cli: the command table over JSON lines on standard input and
// output, for scripts, black-box tests and benchmarks.
//   in:  {"id": <any>, "cmd": "<command>", "args": {...}}
//   out: {"id":...,"ok":true,"result":...} | {"id":...,"ok":false,"error":"..."}
//        {"event":"<name>","payload":...}
#include <fcntl.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "app/commands.hpp"
#include "app/json.hpp"
#include "app/line_protocol.hpp"

namespace {

class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  // One whole line per call; lines of different threads never interleave.
  void write_line(const std::string& line) {
    std::lock_guard lock(mutex_);
    static const char kNewline = '\n';
    iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {const_cast<char*>(&kNewline), 1}};
    int count = 2;
    iovec* next = parts;
    while (count > 0) {
      ssize_t n = ::writev(fd_, next, count);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;  // the reader went away; nothing sensible is left to do
      }
      auto written = static_cast<std::size_t>(n);
      while (count > 0 && written >= next->iov_len) {
        written -= next->iov_len;
        ++next;
        --count;
      }
      if (count > 0) {
        next->iov_base = static_cast<char*>(next->iov_base) + written;
        next->iov_len -= written;
      }
    }
  }

 private:
  int fd_;
  std::mutex mutex_;
};

class CliEvents : public tovira::EventSink {
 public:
  explicit CliEvents(LineWriter& writer) : writer_(writer) {}
  void deliver(std::string name, std::string payload_json) override {
    writer_.write_line(tovira::event_line(name, payload_json));
  }

 private:
  LineWriter& writer_;
};

// The protocol owns the original standard input and output. Children get
// the null device as input, and whatever they would print on standard
// output goes to standard error, never into the protocol stream.
int take_stream(int fd, const char* replacement, int flags) {
  int kept = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (kept < 0) return -1;
  int other = replacement != nullptr ? ::open(replacement, flags | O_CLOEXEC) : fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (other >= 0) {
    dup2(other, fd);
    ::close(other);
  }
  return kept;
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  const int in_fd = take_stream(STDIN_FILENO, "/dev/null", O_RDONLY);
  const int out_fd = take_stream(STDOUT_FILENO, nullptr, 0);
  if (in_fd < 0 || out_fd < 0) return 1;

  LineWriter writer(out_fd);
  tovira::AppHandle app(std::make_shared<CliEvents>(writer));

  tovira::read_lines(in_fd, [&](std::string_view line) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    auto call = tovira::parse_call_line(line);
    if (!call) {
      writer.write_line(tovira::reply_line(tovira::Json(nullptr), std::unexpected(call.error())));
      return;
    }
    tovira::Json id = std::move(call->id);
    tovira::dispatch(app, call->cmd, std::move(call->args), [&writer, id](tovira::Outcome outcome) {
      writer.write_line(tovira::reply_line(id, outcome));
    });
  });

  app.wait_idle();
  std::_Exit(0);
}

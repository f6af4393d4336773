// tovira-cli: the command table over JSON lines on standard input and
// output, for scripts, black-box tests and benchmarks.
//   in:  {"id": <any>, "cmd": "<command>", "args": {...}}
//   out: {"id":...,"ok":true,"result":...} | {"id":...,"ok":false,"error":"..."}
//        {"event":"<name>","payload":...}
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>

#include "app/commands.hpp"
#include "core/json.hpp"
#include "app/line_protocol.hpp"

namespace {

// Lines from any thread are appended to one buffer; a writer thread sends
// whatever has gathered in one write. Fast emitters are batched that way
// instead of paying a system call per line, and lines never interleave.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~LineWriter() { close(); }

  void write_line(std::string_view line) { write_parts({line}); }

  // The pieces of one line, copied once, straight into the batch.
  void write_parts(std::initializer_list<std::string_view> parts) {
    std::unique_lock lock(mutex_);
    // Bounded: a reader that stops reading slows the emitters down rather
    // than letting the buffer grow without end.
    room_.wait(lock, [&] { return pending_.size() < kHighWater || stopping_; });
    const std::size_t before = pending_.size();
    for (auto part : parts) pending_.append(part);
    pending_.push_back('\n');
    // Wake the writer only when it has something new to wait for: the first
    // line of a batch, or a batch grown big enough to send at once.
    if (before == 0 || (before < kBatch && pending_.size() >= kBatch)) ready_.notify_one();
  }

  // Sends everything still pending and stops the writer thread.
  void close() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }

 private:
  static constexpr std::size_t kHighWater = 8 << 20;
  static constexpr std::size_t kBatch = 64 << 10;
  // How long a small batch may wait for more lines; short enough that a
  // reader following a job live sees no lag.
  static constexpr std::chrono::milliseconds kLinger{2};

  void run() {
    std::string sending;
    while (true) {
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !pending_.empty() || stopping_; });
        if (pending_.empty() && stopping_) return;
        ready_.wait_for(lock, kLinger, [&] { return pending_.size() >= kBatch || stopping_; });
        sending.swap(pending_);
        room_.notify_all();
      }
      write_all(sending);
      sending.clear();
    }
  }

  void write_all(std::string_view data) {
    while (!data.empty() && !broken_) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        broken_ = true;  // the reader went away; drop the rest
        return;
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  int fd_;
  bool broken_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::string pending_;
  bool stopping_ = false;
  std::thread thread_;
};

class CliEvents : public tovira::EventSink {
 public:
  explicit CliEvents(LineWriter& writer) : writer_(writer) {}
  void deliver(std::string name, std::string payload_json) override {
    // Event names are letters, digits and - / : _ only: nothing to escape.
    writer_.write_parts({R"({"event":")", name, R"(","payload":)", payload_json, "}"});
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
  int other =
      replacement != nullptr ? ::open(replacement, flags | O_CLOEXEC) : fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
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
    tovira::dispatch(app, call->cmd, std::move(call->args),
                     [&writer, id](tovira::Outcome outcome) { writer.write_line(tovira::reply_line(id, outcome)); });
  });

  app.wait_idle();
  writer.close();
  std::_Exit(0);
}

// tovira-cli: the command table over JSON lines on standard input and
// output, for scripts, black-box tests and benchmarks.
//   in:  {"id": <any>, "cmd": "<command>", "args": {...}}
//   out: {"id":...,"ok":true,"result":...} | {"id":...,"ok":false,"error":"..."}
//        {"event":"<name>","payload":...}
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "app/commands.hpp"
#include "app/line_protocol.hpp"
#include "core/json.hpp"
#include "core/line_reader.hpp"
#include "platform/platform.hpp"

namespace {

// Lines from any thread are appended to one buffer; a writer thread sends
// whatever has gathered in one write. Fast emitters are batched that way
// instead of paying a system call per line, and lines never interleave.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~LineWriter() { close(); }

  void write_line(std::string_view line) {
    write_with([line](std::string& batch) { batch.append(line); });
  }

  // One line, appended by `append` straight into the batch: no copy of its own.
  template <typename Append>
  void write_with(Append&& append) {
    std::unique_lock lock(mutex_);
    // Bounded: a reader that stops reading slows the emitters down rather
    // than letting the buffer grow without end.
    room_.wait(lock, [&] { return pending_.size() < kHighWater || stopping_; });
    const std::size_t before = pending_.size();
    append(pending_);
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
      // A failed write means the reader went away: the rest is dropped.
      if (!broken_ && !tovira::platform::write_all(fd_, sending)) broken_ = true;
      sending.clear();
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
    writer_.write_with([&](std::string& batch) { tovira::append_event(batch, name, payload_json); });
  }

 private:
  LineWriter& writer_;
};

}  // namespace

int main() {
  // The protocol owns the original standard input and output; children and
  // stray prints never reach them.
  auto streams = tovira::platform::take_standard_streams();
  if (!streams) return 1;

  LineWriter writer(streams->out.get());
  tovira::AppHandle app(std::make_shared<CliEvents>(writer));

  tovira::read_lines(streams->in.get(), [&](std::string_view line) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    auto call = tovira::parse_call_line(line);
    if (!call) {
      writer.write_line(tovira::reply_line(tovira::Json(nullptr),
                                           tovira::fail(tovira::ErrorCode::bad_call, std::move(call.error()))));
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

// What ffmpeg writes while it works, read line by line as plain text: the
// key=value blocks of `-progress pipe:1` and the line of its error stream
// that says why it failed. Neither keeps more than a bounded amount of what it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovira {

struct ProgressBlock {
  std::optional<std::int64_t> out_time_us;  // absent or "N/A" in the block
  bool end = false;                         // progress=end: ffmpeg is done
};

// One block ends at its "progress=continue" or "progress=end" line, which
// gives the block; other lines give nothing.
class ProgressReader {
 public:
  std::optional<ProgressBlock> on_line(std::string_view line);

 private:
  ProgressBlock current_;
};

// Keeps the line of ffmpeg's error stream that names why it failed: the
// last non-empty line (up to kMaxLine bytes of it), where ffmpeg's advice
// that follows an error ("To ignore this, add a trailing '?' to the map.",
// "Consider increasing …", "Use -h to get full help …") is passed over for
// the error before it.
class FfmpegErrorTail {
 public:
  static constexpr std::size_t kMaxLine = 300;
  // `markers`: texts whose appearance in any line is remembered.
  explicit FfmpegErrorTail(std::vector<std::string> markers = {}) : markers_(std::move(markers)) {}
  void on_line(std::string_view line);
  // The last line that is not advice, trimmed and cut at kMaxLine bytes; the
  // last line when there was only advice; empty when nothing was written.
  const std::string& cause_line() const { return cause_.empty() ? last_ : cause_; }
  // The last line, advice or not (trimmed and cut the same way).
  const std::string& last_line() const { return last_; }
  // The first line (cut the same way) that held a marker; empty when none.
  const std::string& marked_line() const { return marked_; }
  // What a failure is put down to: the marked line, else the cause line.
  const std::string& reason() const { return marked_.empty() ? cause_line() : marked_; }

 private:
  std::vector<std::string> markers_;
  std::string marked_;
  std::string cause_;
  std::string last_;
};

// Whether ffmpeg wrote `line` as advice on what to change rather than as the
// error itself (a "[muxer @ 0x…] " context before it is looked past).
bool is_ffmpeg_advice(std::string_view line);

// Percent of a job that has done `done_us` of `total_us`: from `start` to
// 99 (100 is for the end event), rounded to one decimal.
double job_percent(double start, std::int64_t done_us, std::int64_t total_us);

// Seconds left when `done_us` of `total_us` took `elapsed_ms`; nothing when
// too little has happened to say.
std::optional<double> seconds_left(std::int64_t done_us, std::int64_t total_us, std::int64_t elapsed_ms);

}  // namespace tovira

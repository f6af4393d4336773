// What ffmpeg writes while it works, read as plain text: the key=value
// blocks of `-progress pipe:1` and the last line of its error stream. Both
// take bytes as they arrive, in pieces of any size, and keep a bounded
// amount of them, so a chatty or hostile stream cannot grow memory.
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

// One block ends at its "progress=continue" or "progress=end" line.
class ProgressReader {
 public:
  std::vector<ProgressBlock> feed(std::string_view bytes);

 private:
  void on_line(std::string_view line, std::vector<ProgressBlock>& blocks);
  std::string pending_;
  ProgressBlock current_;
};

// Keeps the last non-empty line (up to kMaxLine bytes of it) written to
// ffmpeg's error stream. Carriage returns end lines too.
class ErrorTail {
 public:
  static constexpr std::size_t kMaxLine = 300;
  // `marker`: a text whose appearance in any line is remembered (empty: none).
  explicit ErrorTail(std::string marker = {}) : marker_(std::move(marker)) {}
  void feed(std::string_view bytes);
  // The last complete or partial line, trimmed; empty when none.
  std::string last_line() const;
  // The first line (cut at kMaxLine) that held the marker; empty when none.
  const std::string& marked_line() const { return marked_; }

 private:
  void end_line();
  std::string marker_;
  std::string marked_;
  std::string last_;
  std::string pending_;
};

// Percent of a job that has done `done_us` of `total_us`: from `start` to
// 99 (100 is for the end event), rounded to one decimal.
double job_percent(double start, std::int64_t done_us, std::int64_t total_us);

// Seconds left when `done_us` of `total_us` took `elapsed_ms`; nothing when
// too little has happened to say.
std::optional<double> seconds_left(std::int64_t done_us, std::int64_t total_us, std::int64_t elapsed_ms);

}  // namespace tovira

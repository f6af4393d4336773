// What ffmpeg writes while a studio job runs: the key=value blocks of
// `-progress pipe:1`, its error stream's last line, and the percent and
// time left made of them.
#include "studio/ffmpeg_output.hpp"

#include <cmath>
#include <string>

#include "download/output_text.hpp"
#include "fuzz_input.hpp"

using namespace tovira;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const auto total_us = static_cast<std::int64_t>(input.u64());
  const double start = input.byte() % 100;  // the jobs start their bar at 0 to 99
  const auto elapsed_ms = static_cast<std::int64_t>(input.u64() >> 20);
  const std::string_view text = input.rest();

  ProgressReader progress;
  FfmpegErrorTail errors({"Error", "No space"});
  bool last_was_utf8 = true;  // the line the tail keeps as its last was valid UTF-8
  std::string_view rest = text;
  while (!rest.empty()) {
    auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);

    errors.on_line(line);
    fuzz::check(errors.last_line().size() <= FfmpegErrorTail::kMaxLine, "an error line of unbounded length");
    fuzz::check(errors.reason().size() <= FfmpegErrorTail::kMaxLine, "a reason of unbounded length");
    // A blank line leaves the last one in place.
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) last_was_utf8 = is_valid_utf8(line);
    if (last_was_utf8) fuzz::check(is_valid_utf8(errors.last_line()), "an error line cut inside a character");

    auto block = progress.on_line(line);
    if (!block) continue;
    const std::int64_t done = block->out_time_us.value_or(0);
    fuzz::check(done >= 0, "a negative time");
    const double percent = job_percent(start, done, total_us);
    fuzz::check(percent >= start && percent <= 99.0, "a percent outside its range");
    fuzz::check(job_percent(start, done / 2, total_us) <= percent, "the percent fell as time went on");
    if (auto left = seconds_left(done, total_us, elapsed_ms)) {
      fuzz::check(std::isfinite(*left) && *left >= 0, "a time left that is no time");
    }
  }
  fuzz::check(errors.marked_line().size() <= FfmpegErrorTail::kMaxLine, "a marked line of unbounded length");
  return 0;
}

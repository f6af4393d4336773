#include "studio/ffmpeg_output.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace tovira {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// How ffmpeg 5.1 and its libraries begin the lines that advise rather than
// report, each written after the error it is about:
//   Stream map '1:a:0' matches no streams.
//   To ignore this, add a trailing '?' to the map.
// and "Consider increasing the value for the 'analyzeduration' …", "Consider
// inserting the (a)format filter …", "Use -h to get full help …", "Use -rc
// constqp/cbr/vbr …", "Please use -b:a or -b:v …", "Try -avoid_negative_ts 1
// as a possible workaround.", "If you want to help, upload a sample …",
// "If you want them copied, please use -copy_unknown".
constexpr std::array<std::string_view, 7> kAdviceStarts{
    "To ignore this, ", "Consider ", "Please consider ", "Use -", "Please use -", "Try -", "If you want ",
};

// "[mp4 @ 0x55d1c3a0] Try -…" names the part of ffmpeg that wrote it.
std::string_view without_context(std::string_view line) {
  if (!line.starts_with('[')) return line;
  auto close = line.find("] ");
  if (close == std::string_view::npos || line.substr(0, close).find(" @ ") == std::string_view::npos) return line;
  return line.substr(close + 2);
}

}  // namespace

bool is_ffmpeg_advice(std::string_view line) {
  line = without_context(trim(line));
  return std::ranges::any_of(kAdviceStarts, [line](std::string_view start) { return line.starts_with(start); });
}

std::optional<ProgressBlock> ProgressReader::on_line(std::string_view line) {
  line = trim(line);
  auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view key = trim(line.substr(0, equals));
  std::string_view value = trim(line.substr(equals + 1));
  if (key == "out_time_us") {
    // ffmpeg writes a negative time before the first frame is out; text
    // that is no number at all says nothing.
    if (auto us = parse_integer(value)) current_.out_time_us = *us >= 0 ? us : std::nullopt;
  } else if (key == "progress") {
    ProgressBlock block = current_;
    block.end = value == "end";
    current_ = {};
    return block;
  }
  return std::nullopt;
}

void FfmpegErrorTail::on_line(std::string_view line) {
  line = trim(line);
  if (line.empty()) return;
  if (line.size() > kMaxLine) {
    // Cut at a character boundary, so the cut never spoils the text.
    std::size_t cut = kMaxLine;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line = line.substr(0, cut);
  }
  last_ = std::string(line);
  if (!is_ffmpeg_advice(line)) cause_ = last_;
  if (marked_.empty()) {
    for (const auto& marker : markers_) {
      if (!marker.empty() && line.find(marker) != std::string_view::npos) marked_ = last_;
    }
  }
}

double job_percent(double start, std::int64_t done_us, std::int64_t total_us) {
  if (total_us <= 0 || done_us <= 0) return start;
  double fraction = std::min(1.0, static_cast<double>(done_us) / static_cast<double>(total_us));
  double percent = std::min(99.0, start + (100.0 - start) * fraction);
  return std::round(percent * 10.0) / 10.0;
}

std::optional<double> seconds_left(std::int64_t done_us, std::int64_t total_us, std::int64_t elapsed_ms) {
  // Under a second of work or of output says little about the rest.
  if (total_us <= 0 || done_us < 1'000'000 || elapsed_ms < 1000) return std::nullopt;
  if (done_us >= total_us) return 0.0;
  double rate = static_cast<double>(done_us) / static_cast<double>(elapsed_ms);  // media µs per wall ms
  return std::ceil(static_cast<double>(total_us - done_us) / rate / 1000.0);
}

}  // namespace tovira

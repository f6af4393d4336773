#include "download/progress_tracker.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace tovira {
namespace {

std::optional<std::uint64_t> whole_bytes(const std::optional<double>& value) {
  if (!value || *value >= 1.8e19) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

}  // namespace

// yt-dlp's own forms: two decimals and binary units, [HH:]MM:SS.
void format_ytdlp_bytes(std::string& out, double bytes) {
  static constexpr std::string_view kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
  std::size_t unit = 0;
  while (bytes >= 1024.0 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024.0;
    ++unit;
  }
  char buffer[400];  // room for any double in fixed notation
  auto end = std::to_chars(buffer, buffer + sizeof buffer, bytes, std::chars_format::fixed, 2).ptr;
  out.assign(buffer, end);
  out.append(kUnits[unit]);
}

std::string format_ytdlp_bytes(double bytes) {
  std::string out;
  format_ytdlp_bytes(out, bytes);
  return out;
}

void format_ytdlp_eta(std::string& out, double seconds) {
  out.clear();
  auto total = static_cast<std::int64_t>(std::min(seconds, 1e9));
  std::int64_t hours = total / 3600, minutes = total / 60 % 60, secs = total % 60;
  if (hours > 99) {
    out.assign("--:--:--");
    return;
  }
  auto two = [&out](std::int64_t n) {
    out.push_back(static_cast<char>('0' + n / 10));
    out.push_back(static_cast<char>('0' + n % 10));
  };
  if (hours > 0) {
    two(hours);
    out.push_back(':');
  }
  two(minutes);
  out.push_back(':');
  two(secs);
}

std::string format_ytdlp_eta(double seconds) {
  std::string out;
  format_ytdlp_eta(out, seconds);
  return out;
}

std::string_view stage_of(std::string_view postprocessor) {
  if (postprocessor == "Merger") return "merging";
  if (postprocessor == "ExtractAudio") return "extracting_audio";
  if (postprocessor.starts_with("Fixup")) return "fixing";
  // Moving the finished file into place, and joining a playlist's files
  // (which only works when asked to), are not shown.
  if (postprocessor == "MoveFiles" || postprocessor == "Concat") return "";
  return "post_processing";
}

ProgressTracker::ProgressTracker(std::string id) { last_.id = std::move(id); }

const DownloadProgress* ProgressTracker::on_progress(const ProgressRecord& record) {
  // A stream starts over after the last one finished, or with a new
  // playlist item; within a stream the percent only rises, even when an
  // estimated total grows.
  const bool new_item = any_ && record.item != last_.item;
  if (stream_finished_ || new_item) last_.percent = 0.0;
  any_ = true;
  stream_finished_ = record.finished;

  const std::optional<double> total = record.total_bytes ? record.total_bytes : record.total_bytes_estimate;
  double percent = last_.percent;
  if (record.finished) {
    percent = 100.0;
  } else if (total && *total > 0 && record.downloaded_bytes) {
    percent = std::clamp(std::floor(1000.0 * *record.downloaded_bytes / *total) / 10.0, 0.0, 100.0);
  }
  last_.percent = std::max(last_.percent, percent);
  // The total seldom changes within a stream: its text is made once.
  if (!total) {
    last_.size.clear();
    size_text_of_.reset();
  } else if (size_text_of_ != *total) {
    format_ytdlp_bytes(last_.size, *total);
    size_text_of_ = *total;
  }
  if (record.speed) {
    format_ytdlp_bytes(last_.speed, *record.speed);
    last_.speed.append("/s");
  } else {
    last_.speed.clear();
  }
  if (record.eta && !record.finished) {
    format_ytdlp_eta(last_.eta, *record.eta);
  } else {
    last_.eta.clear();
  }
  last_.downloaded_bytes = whole_bytes(record.downloaded_bytes);
  last_.total_bytes = whole_bytes(total);
  last_.size_estimated = !record.total_bytes && record.total_bytes_estimate;
  last_.item = record.item;
  last_.item_count = record.item_count;
  last_.stage = {};
  return &last_;
}

const DownloadProgress* ProgressTracker::on_stage(const StageRecord& record) {
  if (!record.started) return nullptr;
  std::string_view stage = stage_of(record.postprocessor);
  if (stage.empty()) return nullptr;
  last_.stage = stage;
  last_.speed.clear();
  last_.eta.clear();
  return &last_;
}

}  // namespace tovira

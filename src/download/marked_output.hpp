// The machine-readable records a job asks yt-dlp to print on its standard
// output, each behind the job's marker: a random word that page content
// cannot know, so a title can never forge a record. Human lines are never
// read. The parsers are pure functions over text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovira {

// "tovira-" and 32 random hexadecimal digits.
std::string make_job_marker();

// Values for yt-dlp's --progress-template: one line per progress report
// ("download:"), and one record per post-processor step ("postprocess:";
// yt-dlp prints these without a line end, so they end in ';' and the
// next output follows on the same line).
std::string download_progress_template(std::string_view marker);
std::string stage_progress_template(std::string_view marker);

// One report of yt-dlp's downloader. Absent numbers are unknown.
struct ProgressRecord {
  bool finished = false;  // the stream's last report
  std::optional<double> downloaded_bytes;
  std::optional<double> total_bytes;
  std::optional<double> total_bytes_estimate;
  std::optional<double> speed;  // bytes per second
  std::optional<double> eta;    // seconds
  std::optional<std::int64_t> fragment_index;
  std::optional<std::int64_t> fragment_count;
  std::optional<std::int64_t> item;  // playlist item, 1-based
  std::optional<std::int64_t> item_count;
};

// A post-processor starting or ending its work.
struct StageRecord {
  bool started = false;
  std::string_view postprocessor;  // yt-dlp's name: "Merger", "ExtractAudio", "FixupM3u8"...
};

// The text after "MARKER d " / "MARKER p " (up to the next marker or the
// line's end); nothing when it is not a well-formed record.
std::optional<ProgressRecord> parse_progress_record(std::string_view fields);
std::optional<StageRecord> parse_stage_record(std::string_view fields);

// Calls on_record(kind, fields) for every record in a line: kind is 'd' or
// 'p', fields the text after "MARKER k " up to the next marker or the
// line's end. A line without the marker costs one substring search.
template <typename OnRecord>
void split_marked_records(std::string_view line, std::string_view marker, OnRecord&& on_record) {
  if (marker.empty()) return;
  std::size_t at = line.starts_with(marker) ? 0 : line.find(marker);
  while (at != std::string_view::npos) {
    std::size_t body = at + marker.size();
    std::size_t next = line.find(marker, body);
    std::string_view record = line.substr(body, next == std::string_view::npos ? std::string_view::npos : next - body);
    if (record.size() >= 3 && record[0] == ' ' && (record[1] == 'd' || record[1] == 'p') && record[2] == ' ') {
      on_record(record[1], record.substr(3));
    }
    at = next;
  }
}

}  // namespace tovira

/*
 * Feeds each marked record in a line through the tracker, then sends any resulting event to the
 * app and, after that, to the optional observer.
 */
#include "download/output_reader.hpp"

#include "download/marked_output.hpp"

namespace tovira {

OutputReader::OutputReader(const AppHandle& app, std::string id, std::string marker,
                           std::function<void(const DownloadProgress&)> seen)
    : app_(app), marker_(std::move(marker)), tracker_(std::move(id)), seen_(std::move(seen)) {}

void OutputReader::on_line(std::string_view line) {
  split_marked_records(line, marker_, [this](char kind, std::string_view fields) {
    // Stays null when the record is malformed or the tracker has nothing to report, such as a
    // stage that is not shown.
    const DownloadProgress* event = nullptr;
    if (kind == 'd') {
      if (auto record = parse_progress_record(fields)) event = tracker_.on_progress(*record);
    } else if (auto record = parse_stage_record(fields)) {
      event = tracker_.on_stage(*record);
    }
    if (event == nullptr) return;
    emit_download_progress(app_, *event);
    if (seen_) seen_(*event);
  });
}

}  // namespace tovira

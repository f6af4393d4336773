#include "download/output_reader.hpp"

#include "download/destination_path.hpp"
#include "download/download_events.hpp"

namespace tovira {

OutputReader::OutputReader(const AppHandle& app, std::string id, const std::string& link, std::filesystem::path folder,
                           OutputPatterns patterns)
    : app_(app), id_(std::move(id)), folder_(std::move(folder)), patterns_(std::move(patterns)), title_(link) {}

void OutputReader::on_line(std::string_view line) {
  if (auto fields = patterns_.match_progress(line)) {
    DownloadProgress progress;
    progress.id = id_;
    progress.percent = parse_percent(fields->percent);
    progress.percent_text = fields->percent;
    progress.size = fields->size;
    progress.speed = fields->speed;
    progress.eta = fields->eta;
    emit_download_progress(app_, std::move(progress));
  }
  if (auto path_text = patterns_.match_destination(line)) {
    // The last destination wins, whatever its tag; a path without a file
    // name still replaces the path but leaves the title as it was.
    file_path_ = destination_file_path(folder_, *path_text);
    if (auto name = final_file_name(*path_text)) title_ = *name;
  }
}

}  // namespace tovira

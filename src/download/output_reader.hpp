// A job's reading of yt-dlp's standard output, line by line: the job's own
// records (behind its marker) become download_progress events at once;
// every other line is yt-dlp's human text, which page content can shape,
// and is ignored.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "download/progress_tracker.hpp"

namespace tovira {

class OutputReader {
 public:
  // `seen` (may be empty) is told of each progress event as it goes out.
  OutputReader(const AppHandle& app, std::string id, std::string marker,
               std::function<void(const DownloadProgress&)> seen = {});

  // One decoded line, without its line end.
  void on_line(std::string_view line);

 private:
  const AppHandle& app_;
  std::string marker_;
  ProgressTracker tracker_;
  std::function<void(const DownloadProgress&)> seen_;
};

}  // namespace tovira

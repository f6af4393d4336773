// Download jobs: yt-dlp run in the download folder, its output turned into
// progress and completion events. `start_download` answers at once; the job
// runs on a thread of its own and reports only through events.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app_handle.hpp"

namespace tovira {

// Everything one job needs; the job owns it once started.
struct DownloadJob {
  std::filesystem::path tool_path;  // the yt-dlp to start
  std::string link;
  std::string quality;
  std::filesystem::path folder;  // yt-dlp's working directory
  std::string id;
  AppHandle app;
};

// Finds yt-dlp (or refuses), settles and creates the folder, starts a
// detached job and returns its identifier.
std::expected<std::string, std::string> start_download(const AppHandle& app, std::string url, std::string quality,
                                                       std::optional<std::string> download_dir);

// The job's body: runs yt-dlp, emits a download_progress event per progress
// line and exactly one download_completed at the end.
void run_download_job(DownloadJob job);

}  // namespace tovira

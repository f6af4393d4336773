// Download jobs: yt-dlp run for the download folder, its output turned into
// progress and completion events. `start_download` answers at once; the job
// runs on a thread of its own, can be cancelled by its identifier, and
// reports only through events.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/error.hpp"

namespace tovira {

inline constexpr std::string_view kJobKind = "download";

// Everything one job needs; the job owns it once started.
struct DownloadJob {
  std::filesystem::path tool_path;  // the yt-dlp to start
  std::string link;
  std::string quality;
  std::filesystem::path folder;  // where the finished files go
  std::string id;
  AppHandle app;
  // The job's entry in the application's running jobs; registered by the
  // job itself when absent.
  std::optional<AppHandle::JobTicket> ticket;
};

// Finds yt-dlp (or refuses), settles and creates the folder, registers and
// starts a detached job and returns its identifier.
Result<std::string> start_download(const AppHandle& app, std::string url, std::string quality,
                                   std::optional<std::string> download_dir);

// Asks a running download to stop; refused when there is none by that id.
Result<void> cancel_download(const AppHandle& app, std::string_view id);

// A new job identifier: the clock's milliseconds, or one more than the last
// identifier when the clock has not moved on, so each is unique in the run.
std::string next_job_id();

// The job's body: runs yt-dlp, emits a download_progress event per progress
// record and exactly one download_completed at the end.
void run_download_job(DownloadJob job);

}  // namespace tovira

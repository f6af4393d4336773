// The downloads of this process: at most a set number of yt-dlp jobs run at
// once and the others wait their turn, in order; every job's history entry
// is written at each change of its state (progress at most every few
// seconds). A job that waits sends one download_progress with status
// "Queued" when it is queued and one with "Starting" when its turn comes.
// The queue outlives the process: what a run left waiting is queued again
// at the next start, and what it left running is marked interrupted.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/error.hpp"
#include "download/download_job.hpp"

namespace tovira {

inline constexpr int kDefaultConcurrentDownloads = 3;
inline constexpr int kMinConcurrentDownloads = 1;
inline constexpr int kMaxConcurrentDownloads = 10;

inline constexpr std::string_view kQueuedStatus = "Queued";
inline constexpr std::string_view kStartingStatus = "Starting";

struct DownloadSettings {
  int max_concurrent = kDefaultConcurrentDownloads;  // kept within 1..10
  bool keep_history = true;                          // false: nothing is written
};

// Once, at start, before any command: opens the history at `history_file`,
// marks what an ended run left running as interrupted, and queues again
// what it left waiting (when the history is kept). Without this call the
// queue works and nothing is remembered.
void start_downloads(const AppHandle& app, const std::filesystem::path& history_file, DownloadSettings settings);

// Takes changed preferences; a limit raised starts waiting jobs at once.
void apply_download_settings(DownloadSettings settings);

// A new job (from new_download_job): it gets a history entry and runs at
// once or waits its turn.
Result<void> submit_download(DownloadJob job);

// Starts the download of a history entry again (one that failed, was
// cancelled or was interrupted), with the same link, quality and folder, so
// that yt-dlp continues its partial file; answers the new job's identifier.
Result<std::string> resume_download(const AppHandle& app, std::string_view entry_id);

// Moves a waiting job one place nearer the front; refused when no job of
// that identifier waits.
Result<void> move_download_up(std::string_view job_id);

// get_history's answer as JSON text (see history_entry.hpp): entries newest
// first, with a warning said once when the history could not be opened or
// written.
std::expected<std::string, std::string> history_json(std::int64_t offset, std::int64_t limit, std::string_view search);
// Removes entries, never files; running and waiting ones stay. How many went.
Result<std::int64_t> remove_history(std::span<const std::string> entry_ids);
// Every entry that is not running or waiting, or only the done ones.
Result<std::int64_t> clear_history(bool done_only);

// The program is about to end with jobs running (the window closed): jobs
// stopped from now on are interrupted, not cancelled, waiting jobs keep their
// place for the next start, and no new job starts.
void leave_downloads();

}  // namespace tovira

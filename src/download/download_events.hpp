// The two events of a download job and their payload records. Keys are
// written in field order: the original keys first, then the later ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

namespace tovira {

struct DownloadProgress {
  std::string id;
  double percent = 0.0;  // one decimal
  std::string size;      // total (or estimated) size as yt-dlp writes it ("120.50MiB"); "" when unknown
  std::string speed;     // "2.10MiB/s"; "" when unknown
  std::string eta;       // "00:36", "01:02:03"; "" when unknown
  std::string status = "Downloading";
  std::optional<std::uint64_t> downloaded_bytes;
  std::optional<std::uint64_t> total_bytes;  // the estimate when estimated
  bool size_estimated = false;
  std::optional<std::int64_t> item;
  std::optional<std::int64_t> item_count;
  std::string_view stage;  // "" while bytes are fetched; else "merging", "extracting_audio", ...
};
// Compact JSON, keys in field order. Texts must be valid UTF-8.
std::string encode(const DownloadProgress& progress);

struct DownloadCompleted {
  std::string id;
  std::string title;
  std::string file_path;  // empty, never null, when unknown
  bool success = false;
  std::optional<std::string> error;         // null on success
  std::optional<std::uint64_t> size_bytes;  // the file's real size on disk
  std::optional<std::string> size;          // as the library writes sizes ("12.3 MB")
  bool cancelled = false;
  std::optional<ErrorCode> error_code;  // null on success
};
std::string encode(const DownloadCompleted& completed);

// Failures to emit are dropped: the job goes on regardless.
void emit_download_progress(const AppHandle& app, const DownloadProgress& progress);
void emit_download_completed(const AppHandle& app, const DownloadCompleted& completed);

}  // namespace tovira

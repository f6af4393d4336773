// The two events of a download job and their payload records. Keys are
// written in field order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/json.hpp"

namespace tovira {

inline constexpr std::string_view kDownloadFailedText = "Tải video không thành công hoặc đã bị hủy.";

struct DownloadProgress {
  std::string id;
  double percent = 0.0;
  std::string size;
  std::string speed;
  std::string eta;
  std::string status = "Downloading";
  std::string_view percent_text;  // as captured, when known; see is_plain_percent
};
// Compact JSON, keys in field order. Texts must be valid UTF-8.
std::string encode(const DownloadProgress& progress);

struct DownloadCompleted {
  std::string id;
  std::string title;
  std::string file_path;  // empty, never null, when unknown
  bool success = false;
  std::optional<std::string> error;  // null on success
};
std::string encode(const DownloadCompleted& completed);

// A percent text that the JSON writer prints unchanged once parsed: "45.3",
// "100.0", "0.5" (up to three digits, a point, one digit).
bool is_plain_percent(std::string_view text);

// The percent text of a progress line as a number: digits with at most one
// decimal point ("45.3", "100", "5.", ".5"); 0.0 for anything else.
double parse_percent(std::string_view text);

// Failures to emit are dropped: the job goes on regardless.
void emit_download_progress(const AppHandle& app, DownloadProgress progress);
void emit_download_completed(const AppHandle& app, DownloadCompleted completed);

}  // namespace tovira

// Turns yt-dlp's progress records into the card's view of a job: a percent
// that never goes back within a stream, sizes, speed and time left as
// texts, the playlist item, and the step that follows the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "download/download_events.hpp"
#include "download/marked_output.hpp"

namespace tovira {

// yt-dlp's own ways of writing a size ("120.50MiB", "500.00B") and a time
// left ("00:36", "01:02:03"), so that texts read as they always did.
std::string format_ytdlp_bytes(double bytes);
void format_ytdlp_bytes(std::string& out, double bytes);  // replaces out
std::string format_ytdlp_eta(double seconds);
void format_ytdlp_eta(std::string& out, double seconds);  // replaces out

// The stage name for a post-processor that starts, or "" for steps that are
// not shown (moving the finished file into place, a playlist's no-op join).
std::string_view stage_of(std::string_view postprocessor);

class ProgressTracker {
 public:
  explicit ProgressTracker(std::string id);

  // The event to send for a record, or nullptr when there is none. The
  // pointee stays valid until the next call.
  const DownloadProgress* on_progress(const ProgressRecord& record);
  const DownloadProgress* on_stage(const StageRecord& record);

 private:
  DownloadProgress last_;
  std::optional<double> size_text_of_;  // the total that last_.size was made from
  bool stream_finished_ = false;
  bool any_ = false;
};

}  // namespace tovira

// The one event of the media studio jobs: a start event, progress events
// while ffmpeg works, and a final event, told apart on the page by `step`.
#pragma once

#include <optional>
#include <string>

#include "core/app_handle.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

namespace tovira {

struct StudioProgress {
  std::string step;  // "concat" or "mux"
  double percent = 0;
  std::string message;
  bool finished = false;
  bool success = false;
  std::optional<std::string> output_path;  // written as null when absent
  // Keys after the six above, only on some events: progress events (neither
  // the start nor the end) carry `eta_seconds`, a number or null; the end
  // event of a cancelled job carries `cancelled: true`; every end event
  // ends with `error_code`, null on success.
  bool is_progress = false;
  std::optional<double> eta_seconds;
  bool cancelled = false;
  std::optional<ErrorCode> error_code;
};

Json to_json(const StudioProgress& progress);

// Sends `studio_progress`; a failed emission is dropped, the job goes on.
void emit_studio_progress(const AppHandle& app, StudioProgress progress);

}  // namespace tovira

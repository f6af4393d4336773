// The one event of the media studio jobs: each job sends a start event and
// a final event, told apart on the page by `step` alone.
#pragma once

#include <optional>
#include <string>

#include "core/app_handle.hpp"
#include "core/json.hpp"

namespace tovira {

struct StudioProgress {
  std::string step;  // "concat" or "mux"
  double percent = 0;
  std::string message;
  bool finished = false;
  bool success = false;
  std::optional<std::string> output_path;  // written as null when absent
};

Json to_json(const StudioProgress& progress);

// Sends `studio_progress`; a failed emission is dropped, the job goes on.
void emit_studio_progress(const AppHandle& app, StudioProgress progress);

}  // namespace tovira

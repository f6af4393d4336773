#include "studio/studio_progress.hpp"

namespace tovira {

Json to_json(const StudioProgress& progress) {
  Json out = Json::object();
  out["step"] = progress.step;
  // A double, so the page always receives 20.0 rather than 20.
  out["percent"] = progress.percent;
  out["message"] = progress.message;
  out["finished"] = progress.finished;
  out["success"] = progress.success;
  out["output_path"] = progress.output_path ? Json(*progress.output_path) : Json(nullptr);
  if (progress.is_progress) out["eta_seconds"] = progress.eta_seconds ? Json(*progress.eta_seconds) : Json(nullptr);
  if (progress.cancelled) out["cancelled"] = true;
  if (progress.finished) {
    out["error_code"] = progress.error_code ? Json(error_code_name(*progress.error_code)) : Json(nullptr);
  }
  return out;
}

void emit_studio_progress(const AppHandle& app, StudioProgress progress) {
  try {
    (void)app.emit("studio_progress", to_json(progress));
  } catch (...) {
    // Losing an event must not end the job that sent it.
  }
}

}  // namespace tovira

#include "download/download_events.hpp"

#include <fmt/format.h>

namespace tovira {
namespace {

template <typename Number>
void append_optional(std::string& out, const std::optional<Number>& value) {
  if (value) {
    fmt::format_to(std::back_inserter(out), "{}", *value);
  } else {
    out.append("null");
  }
}

}  // namespace

// Written straight to text: a progress event per output line makes a Json
// tree per event show in the profile. Numbers go through the JSON writer's
// formatting so they read exactly as every other payload's numbers do.
std::string encode(const DownloadProgress& progress) {
  std::string out;
  out.reserve(256 + progress.id.size() + progress.size.size() + progress.speed.size() + progress.eta.size());
  out.append(R"({"id":)");
  append_json_string(out, progress.id);
  out.append(R"(,"percent":)");
  append_json_double(out, progress.percent);
  out.append(R"(,"size":)");
  append_json_string(out, progress.size);
  out.append(R"(,"speed":)");
  append_json_string(out, progress.speed);
  out.append(R"(,"eta":)");
  append_json_string(out, progress.eta);
  out.append(R"(,"status":)");
  append_json_string(out, progress.status);
  out.append(R"(,"downloaded_bytes":)");
  append_optional(out, progress.downloaded_bytes);
  out.append(R"(,"total_bytes":)");
  append_optional(out, progress.total_bytes);
  out.append(progress.size_estimated ? R"(,"size_estimated":true)" : R"(,"size_estimated":false)");
  out.append(R"(,"item":)");
  append_optional(out, progress.item);
  out.append(R"(,"item_count":)");
  append_optional(out, progress.item_count);
  out.append(R"(,"stage":)");
  if (progress.stage.empty()) {
    out.append("null");
  } else {
    append_json_string(out, progress.stage);
  }
  out.push_back('}');
  return out;
}

std::string encode(const DownloadCompleted& completed) {
  Json fields = Json::object();
  fields["id"] = completed.id;
  fields["title"] = completed.title;
  fields["file_path"] = completed.file_path;
  fields["success"] = completed.success;
  fields["error"] = completed.error ? Json(*completed.error) : Json(nullptr);
  fields["size_bytes"] = completed.size_bytes ? Json(*completed.size_bytes) : Json(nullptr);
  fields["size"] = completed.size ? Json(*completed.size) : Json(nullptr);
  fields["cancelled"] = completed.cancelled;
  return to_compact(fields);
}

void emit_download_progress(const AppHandle& app, const DownloadProgress& progress) {
  try {
    (void)app.emit_encoded("download_progress", encode(progress));
  } catch (...) {
  }
}

void emit_download_completed(const AppHandle& app, const DownloadCompleted& completed) {
  try {
    (void)app.emit_encoded("download_completed", encode(completed));
  } catch (...) {
  }
}

}  // namespace tovira

#include "download/download_events.hpp"

#include <charconv>
#include <cmath>

namespace tovira {
namespace {

using namespace std::string_view_literals;

template <typename Number>
void append_optional(std::string& out, const std::optional<Number>& value) {
  if (!value) {
    out.append("null"sv);
    return;
  }
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, *value).ptr;
  out.append(buffer, end);
}

// Percents in tenths (45.3, 100.0) are nearly all a job sends: written
// digit by digit, which gives the JSON writer's own text for them (the
// shortest form, ".0" on whole numbers); anything else goes through it.
void append_percent(std::string& out, double percent) {
  const double tenths = std::round(percent * 10.0);
  if (!(tenths >= 0.0 && tenths <= 1000.0 && tenths / 10.0 == percent)) {
    append_json_double(out, percent);
    return;
  }
  const auto whole = static_cast<unsigned>(tenths) / 10, tenth = static_cast<unsigned>(tenths) % 10;
  char buffer[8];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, whole).ptr;
  *end++ = '.';
  *end++ = static_cast<char>('0' + tenth);
  out.append(buffer, end);
}

}  // namespace

// Written straight to text: a progress event per output line makes a Json
// tree per event show in the profile. Numbers go through the JSON writer's
// formatting so they read exactly as every other payload's numbers do.
std::string encode(const DownloadProgress& progress) {
  std::string out;
  out.reserve(256 + progress.id.size() + progress.size.size() + progress.speed.size() + progress.eta.size());
  out.append(R"({"id":)"sv);
  append_json_string(out, progress.id);
  out.append(R"(,"percent":)"sv);
  append_percent(out, progress.percent);
  out.append(R"(,"size":)"sv);
  append_json_string(out, progress.size);
  out.append(R"(,"speed":)"sv);
  append_json_string(out, progress.speed);
  out.append(R"(,"eta":)"sv);
  append_json_string(out, progress.eta);
  out.append(R"(,"status":)"sv);
  append_json_string(out, progress.status);
  out.append(R"(,"downloaded_bytes":)"sv);
  append_optional(out, progress.downloaded_bytes);
  out.append(R"(,"total_bytes":)"sv);
  append_optional(out, progress.total_bytes);
  out.append(progress.size_estimated ? R"(,"size_estimated":true)"sv : R"(,"size_estimated":false)"sv);
  out.append(R"(,"item":)"sv);
  append_optional(out, progress.item);
  out.append(R"(,"item_count":)"sv);
  append_optional(out, progress.item_count);
  out.append(R"(,"stage":)"sv);
  if (progress.stage.empty()) {
    out.append("null"sv);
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

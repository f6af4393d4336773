/*
 * Encodes a download's progress and completion records as JSON text and emits each one as an
 * event. Progress is streamed through JsonWriter in field order. Completion is built as a Json
 * object and then made compact. An emit that throws is dropped, so reporting never ends a job.
 */
#include "download/download_events.hpp"

#include <optional>

namespace tovira {
namespace {

// An absent value is written as null rather than left out, so every key is present in each
// payload.
template <typename Number>
void optional_number(JsonWriter& json, const std::optional<Number>& value) {
  if (value) {
    json.number(*value);
  } else {
    json.null();
  }
}

}  // namespace

std::string encode(const DownloadProgress& progress) {
  std::string out;
  JsonWriter json(out);
  json.begin_object().key<"id">().string(progress.id).key<"percent">().number(progress.percent);
  json.key<"size">().string(progress.size).key<"speed">().string(progress.speed).key<"eta">().string(progress.eta);
  json.key<"status">().string(progress.status);
  json.key<"downloaded_bytes">();
  optional_number(json, progress.downloaded_bytes);
  json.key<"total_bytes">();
  optional_number(json, progress.total_bytes);
  json.key<"size_estimated">().boolean(progress.size_estimated);
  json.key<"item">();
  optional_number(json, progress.item);
  json.key<"item_count">();
  optional_number(json, progress.item_count);
  json.key<"stage">();
  // An empty stage, as while bytes are fetched, becomes null instead of an empty string.
  if (progress.stage.empty()) {
    json.null();
  } else {
    json.string(progress.stage);
  }
  json.end_object();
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
  // The error code is sent by its name rather than its numeric value.
  fields["error_code"] = completed.error_code ? Json(error_code_name(*completed.error_code)) : Json(nullptr);
  return to_compact(fields);
}

void emit_download_progress(const AppHandle& app, const DownloadProgress& progress) {
  // Both a thrown exception and the returned result are discarded, so the caller goes on either
  // way.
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

#include "download/download_events.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/log.hpp"

namespace tovira {
namespace {

template <typename Number>
void optional_number(JsonWriter& json, const std::optional<Number>& value) {
  if (value) {
    json.number(*value);
  } else {
    json.null();
  }
}

// Percents in tenths (45.3, 100.0) are nearly all a job sends; their text
// is the JSON writer's own (the shortest form, ".0" on whole numbers).
std::optional<unsigned> tenths_of(double percent) {
  const double tenths = std::round(percent * 10.0);
  if (!(tenths >= 0.0 && tenths <= 1000.0 && tenths / 10.0 == percent)) return std::nullopt;
  return static_cast<unsigned>(tenths);
}

char* write_tenths(char* at, unsigned tenths) {
  at = std::to_chars(at, at + 8, tenths / 10).ptr;
  *at++ = '.';
  *at++ = static_cast<char>('0' + tenths % 10);
  return at;
}

// Any record, through the JSON writer.
std::string encode_written(const DownloadProgress& progress) {
  std::string out;
  JsonWriter json(out);
  json.begin_object().key<"id">().string(progress.id).key<"percent">();
  if (auto tenths = tenths_of(progress.percent)) {
    char buffer[8];
    json.encoded(std::string_view(buffer, static_cast<std::size_t>(write_tenths(buffer, *tenths) - buffer)));
  } else {
    json.number(progress.percent);
  }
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
  if (progress.stage.empty()) {
    json.null();
  } else {
    json.string(progress.stage);
  }
  json.end_object();
  return out;
}

// Writes into room reserved for the whole record: the same bytes as the
// JSON writer, without a bounds check and a call per piece.
class RecordCursor {
 public:
  explicit RecordCursor(char* at) : at_(at) {}
  RecordCursor& raw(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
    return *this;
  }
  RecordCursor& quoted(std::string_view text) {
    *at_++ = '"';
    raw(text);
    *at_++ = '"';
    return *this;
  }
  template <typename Number>
  RecordCursor& optional_number(const std::optional<Number>& value) {
    if (!value) return raw("null");
    at_ = std::to_chars(at_, at_ + kNumberRoom, *value).ptr;
    return *this;
  }
  RecordCursor& tenths(unsigned tenths) {
    at_ = write_tenths(at_, tenths);
    return *this;
  }
  char* at() const { return at_; }

  static constexpr std::size_t kNumberRoom = 24;  // "-9223372036854775808", "18446744073709551615"

 private:
  char* at_;
};

}  // namespace

// Written straight to text: a progress event per output line makes a Json
// tree per event show in the profile. The program's own texts (all of them
// in practice) go through the cursor; anything else through the writer.
std::string encode(const DownloadProgress& progress) {
  const auto tenths = tenths_of(progress.percent);
  if (!tenths || json_text_needs_escape(progress.id) || json_text_needs_escape(progress.size) ||
      json_text_needs_escape(progress.speed) || json_text_needs_escape(progress.eta) ||
      json_text_needs_escape(progress.status) || json_text_needs_escape(progress.stage)) {
    return encode_written(progress);
  }
  // Member names and punctuation (under 200 bytes), four numbers, a
  // percent, "false" and the texts with their quotes.
  const std::size_t room = 200 + 4 * RecordCursor::kNumberRoom + 8 + 5 + 12 + progress.id.size() +
                           progress.size.size() + progress.speed.size() + progress.eta.size() + progress.status.size() +
                           progress.stage.size();
  std::string out;
  out.resize_and_overwrite(room, [&](char* data, std::size_t) {
    RecordCursor record(data);
    record.raw(R"({"id":)").quoted(progress.id).raw(R"(,"percent":)").tenths(*tenths);
    record.raw(R"(,"size":)").quoted(progress.size).raw(R"(,"speed":)").quoted(progress.speed);
    record.raw(R"(,"eta":)").quoted(progress.eta).raw(R"(,"status":)").quoted(progress.status);
    record.raw(R"(,"downloaded_bytes":)").optional_number(progress.downloaded_bytes);
    record.raw(R"(,"total_bytes":)").optional_number(progress.total_bytes);
    record.raw(R"(,"size_estimated":)").raw(progress.size_estimated ? "true" : "false");
    record.raw(R"(,"item":)")
        .optional_number(progress.item)
        .raw(R"(,"item_count":)")
        .optional_number(progress.item_count);
    record.raw(R"(,"stage":)");
    if (progress.stage.empty()) {
      record.raw("null");
    } else {
      record.quoted(progress.stage);
    }
    record.raw("}");
    return static_cast<std::size_t>(record.at() - data);
  });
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
    // Losing an event must not end the job that sent it.
    log(LogLevel::error, "download_progress of {} lost: {}", progress.id, current_exception_text());
  }
}

void emit_download_completed(const AppHandle& app, const DownloadCompleted& completed) {
  try {
    (void)app.emit_encoded("download_completed", encode(completed));
  } catch (...) {
    log(LogLevel::error, "download_completed of {} lost: {}", completed.id, current_exception_text());
  }
}

}  // namespace tovira

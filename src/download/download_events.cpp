#include "download/download_events.hpp"

#include <charconv>
#include <limits>

namespace tovira {

// Fields go straight into the object in their order: a progress event per
// output line makes lookups by key and regrowth show.
Json to_json(DownloadProgress progress) {
  Json::object_t fields;
  fields.reserve(6);
  fields.emplace_back("id", std::move(progress.id));
  fields.emplace_back("percent", progress.percent);
  fields.emplace_back("size", std::move(progress.size));
  fields.emplace_back("speed", std::move(progress.speed));
  fields.emplace_back("eta", std::move(progress.eta));
  fields.emplace_back("status", std::move(progress.status));
  return Json(std::move(fields));
}

Json to_json(DownloadCompleted completed) {
  Json::object_t fields;
  fields.reserve(5);
  fields.emplace_back("id", std::move(completed.id));
  fields.emplace_back("title", std::move(completed.title));
  fields.emplace_back("file_path", std::move(completed.file_path));
  fields.emplace_back("success", completed.success);
  fields.emplace_back("error", completed.error ? Json(std::move(*completed.error)) : Json(nullptr));
  return Json(std::move(fields));
}

double parse_percent(std::string_view text) {
  // from_chars, unlike strtod, ignores the locale's decimal separator.
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (end != text.data() + text.size()) return 0.0;
  if (ec == std::errc::result_out_of_range) {
    // Only hundreds of digits get here: too large is infinite, too small is zero.
    auto first_digit = text.find_first_of("123456789");
    auto point = text.find('.');
    return first_digit < point ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (ec != std::errc{}) return 0.0;
  return value;
}

void emit_download_progress(const AppHandle& app, DownloadProgress progress) {
  try {
    (void)app.emit("download_progress", to_json(std::move(progress)));
  } catch (...) {
  }
}

void emit_download_completed(const AppHandle& app, DownloadCompleted completed) {
  try {
    (void)app.emit("download_completed", to_json(std::move(completed)));
  } catch (...) {
  }
}

}  // namespace tovira

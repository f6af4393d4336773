#include "download/download_events.hpp"

#include <charconv>
#include <limits>

namespace tovira {

Json to_json(DownloadProgress progress) {
  Json out = Json::object();
  out["id"] = std::move(progress.id);
  out["percent"] = progress.percent;
  out["size"] = std::move(progress.size);
  out["speed"] = std::move(progress.speed);
  out["eta"] = std::move(progress.eta);
  out["status"] = std::move(progress.status);
  return out;
}

Json to_json(DownloadCompleted completed) {
  Json out = Json::object();
  out["id"] = std::move(completed.id);
  out["title"] = std::move(completed.title);
  out["file_path"] = std::move(completed.file_path);
  out["success"] = completed.success;
  out["error"] = completed.error ? Json(std::move(*completed.error)) : Json(nullptr);
  return out;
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

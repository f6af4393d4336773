#include "download/download_events.hpp"

#include <charconv>
#include <limits>

namespace tovira {

// Written straight to text: a progress event per output line makes a Json
// tree per event show in the profile. The number goes through the JSON
// writer's formatting so it reads exactly as every other payload's numbers do.
bool is_plain_percent(std::string_view text) {
  // One to three digits without a leading zero (or a lone 0), a point, one digit.
  const std::size_t point = text.size() - 2;
  if (text.size() < 3 || text.size() > 5 || text[point] != '.') return false;
  if (point > 1 && text[0] == '0') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != point && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

std::string encode(const DownloadProgress& progress) {
  std::string out;
  out.reserve(96 + progress.id.size() + progress.size.size() + progress.speed.size() + progress.eta.size());
  JsonWriter json(out);
  json.begin_object().key<"id">().string(progress.id).key<"percent">();
  // yt-dlp writes its percentages with one decimal ("45.3"); for those the
  // JSON writer would print the very same text, so it is copied as it is.
  if (is_plain_percent(progress.percent_text)) {
    json.encoded(progress.percent_text);
  } else {
    json.number(progress.percent);
  }
  json.key<"size">().string(progress.size).key<"speed">().string(progress.speed).key<"eta">().string(progress.eta);
  json.key<"status">().string(progress.status).end_object();
  return out;
}

std::string encode(const DownloadCompleted& completed) {
  Json fields = Json::object();
  fields["id"] = completed.id;
  fields["title"] = completed.title;
  fields["file_path"] = completed.file_path;
  fields["success"] = completed.success;
  fields["error"] = completed.error ? Json(*completed.error) : Json(nullptr);
  return to_compact(fields);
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
    (void)app.emit_encoded("download_progress", encode(progress));
  } catch (...) {
  }
}

void emit_download_completed(const AppHandle& app, DownloadCompleted completed) {
  try {
    (void)app.emit_encoded("download_completed", encode(completed));
  } catch (...) {
  }
}

}  // namespace tovira

/*
 * Turns the stored preferences into download settings: start_download_service passes them, with
 * the history file in the program's data folder, to the queue at start, and preference_changed
 * re-reads the file and reapplies them only for the two download preferences.
 */
#include "app/download_service.hpp"

#include <algorithm>
#include <charconv>

#include "app/preferences.hpp"
#include "history/history_store.hpp"
#include "tools/tools.hpp"

namespace tovira {

DownloadSettings download_settings(const Json& preferences) {
  DownloadSettings settings;
  auto text = [&](std::string_view name) -> std::string {
    if (!preferences.is_object()) return {};
    auto it = preferences.find(name);
    return it != preferences.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string limit = text(kMaxConcurrentPreference);
  int value = 0;
  auto [end, error] = std::from_chars(limit.data(), limit.data() + limit.size(), value);
  // The whole text must be a number: "12" is clamped to the upper bound, while "4x" or "" keep the
  // default.
  if (error == std::errc() && end == limit.data() + limit.size()) {
    settings.max_concurrent = std::clamp(value, kMinConcurrentDownloads, kMaxConcurrentDownloads);
  }
  // Any value but the exact string "false", including a missing one, keeps history.
  settings.keep_history = text(kKeepHistoryPreference) != "false";
  return settings;
}

namespace {

// A preferences file that cannot be read leaves the downloads on their
// defaults; get_preferences reports it to the page.
Json stored_preferences() {
  auto stored = load_preferences();
  return stored ? std::move(*stored) : Json::object();
}

}  // namespace

void start_download_service(const AppHandle& app) {
  start_downloads(app, program_data_dir() / kHistoryFileName, download_settings(stored_preferences()));
}

void preference_changed(std::string_view name) {
  if (name == kMaxConcurrentPreference || name == kKeepHistoryPreference) {
    apply_download_settings(download_settings(stored_preferences()));
  }
}

}  // namespace tovira

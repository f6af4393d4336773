// The download queue and history as the user's preferences set them:
// `max_concurrent_downloads` (a whole number, 1 to 10; 3 when absent or
// unreadable) and `keep_history` ("false" keeps no history).
#pragma once

#include <string_view>

#include "core/app_handle.hpp"
#include "core/json.hpp"
#include "download/download_queue.hpp"

namespace tovira {

inline constexpr std::string_view kMaxConcurrentPreference = "max_concurrent_downloads";
inline constexpr std::string_view kKeepHistoryPreference = "keep_history";

DownloadSettings download_settings(const Json& preferences);

// Each front end, once at start: the history in the program's data folder,
// what the last run left, the preferences.
void start_download_service(const AppHandle& app);

// After a preference was saved: applies it when it is one of the above.
void preference_changed(std::string_view name);

}  // namespace tovira

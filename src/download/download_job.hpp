// Download jobs: yt-dlp run in the download folder, its output turned into
// progress and completion events.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/app_handle.hpp"

namespace tovira {

// Starts a detached job and returns its identifier.
std::expected<std::string, std::string> start_download(const AppHandle& app, std::string url, std::string quality,
                                                       std::optional<std::string> download_dir);

}  // namespace tovira

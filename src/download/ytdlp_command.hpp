// The yt-dlp command line of a download job.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

// The arguments that pick formats for a quality choice of the page; any
// text outside the page's five choices gets a general fallback.
std::vector<std::string> quality_arguments(std::string_view quality);

// The whole argument vector (without the program). `ffmpeg` is the found
// ffmpeg executable, whose folder yt-dlp is told about; `js_runtime` the
// arguments that name its JavaScript runtime (js_runtime_arguments).
std::vector<std::string> ytdlp_arguments(std::string_view quality, const std::optional<std::filesystem::path>& ffmpeg,
                                         std::vector<std::string> js_runtime, std::string_view link);

}  // namespace tovira

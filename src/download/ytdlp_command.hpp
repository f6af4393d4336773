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

// Qualities whose file is converted from a download (MP3, M4A). yt-dlp
// deletes the file it converted from, so such a job works in a private
// folder and only its result is moved into the download folder.
bool converts_download(std::string_view quality);

// Where a job's machine-readable output goes: progress records behind the
// marker on standard output, final paths into a private file.
struct JobOutputs {
  std::string marker;
  std::filesystem::path final_paths_file;
};

// The whole argument vector (without the program). `ffmpeg` is the found
// ffmpeg executable, whose folder yt-dlp is told about; `js_runtime` the
// arguments that name its JavaScript runtime (js_runtime_arguments).
std::vector<std::string> ytdlp_arguments(std::string_view quality, const std::optional<std::filesystem::path>& ffmpeg,
                                         std::string_view link, const JobOutputs& outputs,
                                         std::vector<std::string> js_runtime = {});

}  // namespace tovira

// What a destination line tells a job: the file's path and its name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovira {

// The last component of a path text, or nothing when there is none: empty
// and "." components are skipped, so "dir/" and "dir/." name "dir", while
// "", ".", "/", and anything ending in ".." have no file name.
std::optional<std::string_view> final_file_name(std::string_view path_text);

// The path text itself when it is empty or absolute; otherwise the path text
// joined onto the job's folder, where yt-dlp runs.
std::string destination_file_path(const std::filesystem::path& folder, std::string_view path_text);

}  // namespace tovira

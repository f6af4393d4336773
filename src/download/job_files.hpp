// What a job learns about its files, and what it hands on: the final paths
// that yt-dlp writes into the job's private file, and the check that a
// path names a file inside the job's folder before the page is told of it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

// yt-dlp's --print-to-file value: one JSON string per finished file, so
// no character of a name can split or forge a line.
inline constexpr std::string_view kFinalPathTemplate = "after_move:%(filepath)j";

// The paths in the file's text, in order; lines that are not one JSON
// string of valid UTF-8 without NUL are skipped.
std::vector<std::string> parse_final_paths(std::string_view text);

// A path text as a file path: relative ones are taken from `folder`.
// The result when the path, with every link followed, is a regular file
// inside `folder` (also with links followed); nothing otherwise.
std::optional<std::filesystem::path> file_inside(const std::filesystem::path& folder, std::string_view path_text);

// The last component of a path ("" for none).
std::string file_name_of(const std::filesystem::path& path);

}  // namespace tovira

// ffmpeg's argument lists for the studio jobs, in the exact order ffmpeg
// is given them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

// "standard_1080p" (exactly) re-encodes to 1920x1080 H.264 with AAC sound;
// any other mode copies the streams.
std::vector<std::string> merge_arguments(const std::filesystem::path& list_file, std::string_view mode,
                                         const std::string& output_path);

// replace: the new audio replaces the video's sound; otherwise the two are mixed.
std::vector<std::string> mux_arguments(const std::string& video_path, const std::string& audio_path,
                                       const std::string& output_path, bool replace);

}  // namespace tovira

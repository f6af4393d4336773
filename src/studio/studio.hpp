// Media studio jobs run through ffmpeg: merging videos and putting audio
// into a video. Each command answers at once; its job reports by events.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/app_handle.hpp"

namespace tovira {

std::expected<std::string, std::string> merge_videos(const AppHandle& app, std::vector<std::string> inputs,
                                                     std::string output_path, std::string mode);

std::expected<std::string, std::string> mux_audio(const AppHandle& app, std::string video_path, std::string audio_path,
                                                  std::string output_path, bool replace);

}  // namespace tovira

// Media studio jobs run through ffmpeg: merging videos and putting audio
// into a video. Each command answers at once; its job reports by events and
// can be cancelled by the output path that the command was given.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "core/error.hpp"

namespace tovira {

Result<std::string> merge_videos(const AppHandle& app, std::vector<std::string> inputs, std::string output_path,
                                 std::string mode);

Result<std::string> mux_audio(const AppHandle& app, std::string video_path, std::string audio_path,
                              std::string output_path, bool replace);

// Asks the running studio job started with `output_path` to stop; false
// when no such job runs. The job ends with a "Đã hủy" event.
bool cancel_studio_job(const AppHandle& app, std::string_view output_path);

}  // namespace tovira

// ffmpeg's arguments for the studio jobs, in the exact order ffmpeg is
// given them: what to read and what to make of it. The job runner adds the
// options of every run before them and the output after them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "studio/studio_inputs.hpp"

namespace tovira {

// Each input decoded on its own and made alike (1920x1080 fitted and
// centred, square pixels, 30 frames a second, yuv420p; 48 kHz stereo sound,
// silence for an input without any), then joined by the concat filter and
// encoded H.264 + AAC.
std::vector<std::string> standard_merge_arguments(const std::vector<StudioInput>& inputs);

// Stream copy of alike inputs through a concat list.
std::vector<std::string> copy_merge_arguments(const std::filesystem::path& list_file);

// replace: the new audio replaces the video's sound; otherwise the two are mixed.
std::vector<std::string> mux_arguments(const std::filesystem::path& video_path, const std::filesystem::path& audio_path,
                                       bool replace);

}  // namespace tovira

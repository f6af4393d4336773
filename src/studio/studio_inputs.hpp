// The checks that a studio command makes before it answers: every path
// made absolute against the working folder, every input read as media, and
// no output that names an input.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "studio/media_probe.hpp"

namespace tovira {

// Relative paths resolve against the program's working folder, whatever
// folder ffmpeg or a list file is in.
std::filesystem::path resolve_path(const std::string& given);

struct StudioInput {
  std::string given;  // as the page sent it, for messages
  std::filesystem::path path;
  MediaInfo media;
};

// Refuses, with the given name, an input that is missing, not a file, or
// not readable as media by ffprobe.
Result<StudioInput> read_input(const std::filesystem::path& ffprobe, const std::string& given);

// Refuses an output that is one of the inputs (the same file, however named).
Result<std::filesystem::path> check_output(const std::string& given, const std::vector<StudioInput>& inputs);

// Stream copy joins only inputs whose picture and sound are alike; the
// refusal names the first one that differs and points to the 1080p mode.
Result<void> check_alike_for_copy(const std::vector<StudioInput>& inputs);

}  // namespace tovira

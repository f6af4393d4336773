// Finding ffmpeg for a studio command, and running it to its end.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tovira {

// The ffmpeg to use, or the text that refuses the command when none is found.
std::expected<std::filesystem::path, std::string> locate_ffmpeg();

// Runs ffmpeg with the null device as input and our own output and error,
// and waits for it. True only when it started and exited with code 0.
bool run_ffmpeg(const std::filesystem::path& ffmpeg, std::vector<std::string> args);

}  // namespace tovira

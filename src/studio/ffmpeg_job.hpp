// The one runner of the studio's ffmpeg jobs (merge and mux differ only in
// their texts and arguments): registered as a cancellable "studio" job under
// its output path as the page sent it, ffmpeg in a process group of its
// own, progress read from `-progress pipe:1`, the last error line kept as
// the reason of a failure, and the output renamed into place only on
// success.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "core/error.hpp"
#include "studio/concat_list_file.hpp"
#include "studio/part_file.hpp"

namespace tovira {

struct StudioJobTexts {
  std::string step;  // "concat" or "mux"
  double start_percent = 0;
  std::string start_message;
  std::string running_message;
  std::string success_message;
  std::string failure_message;
};

struct FfmpegJob {
  StudioJobTexts texts;
  std::filesystem::path ffmpeg;
  std::vector<std::string> args;  // inputs and encoding, without the output
  std::int64_t total_us = 0;      // the expected length of the output
  PartFile part;
  std::string output_path;  // as the page sent it: the job's id and the result
  std::optional<ConcatListFile> list;
  // A text in an error line that fails the run even when ffmpeg exits 0
  // (the concat list's reader skips an input it cannot open).
  std::string failure_marker;
};

// The ffmpeg to use, or the text that refuses the command when none is found.
Result<std::filesystem::path> locate_ffmpeg();

// Registers the job and starts it on a thread of its own.
Result<void> start_ffmpeg_job(const AppHandle& app, FfmpegJob job);

}  // namespace tovira

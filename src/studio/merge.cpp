// merge_videos: every check happens before the answer (inputs read with
// ffprobe, the output, and for stream copy that the inputs are alike); the
// job then runs through the studio's ffmpeg runner.
#include <cmath>

#include "core/texts.hpp"
#include "platform/platform.hpp"
#include "studio/concat_list.hpp"
#include "studio/concat_list_file.hpp"
#include "studio/ffmpeg_args.hpp"
#include "studio/ffmpeg_job.hpp"
#include "studio/studio.hpp"
#include "studio/studio_inputs.hpp"

namespace tovira {
namespace {

// Step name, starting percent and messages for the merge job's events, built once from the shared
// text table.
const StudioJobTexts kMergeTexts{
    .step = "concat",
    .start_percent = 20.0,
    .start_message = std::string(texts::kMergeStarting),
    .running_message = std::string(texts::kMergeRunning),
    .success_message = std::string(texts::kMergeDone),
    .failure_message = std::string(texts::kMergeFailed),
};

// The total that progress is measured against: 12.5 s and 7.25 s give 19750000 µs, and an input of
// unknown length adds 0.
std::int64_t total_us(const std::vector<StudioInput>& inputs) {
  double seconds = 0;
  for (const auto& input : inputs) seconds += input.media.duration_seconds;
  return std::llround(seconds * 1e6);
}

}  // namespace

Result<std::string> merge_videos(const AppHandle& app, std::vector<std::string> inputs, std::string output_path,
                                 std::string mode) {
  auto ffmpeg = locate_ffmpeg();
  if (!ffmpeg) return std::unexpected(std::move(ffmpeg.error()));
  // The ffmpeg lookup comes first, so a missing ffmpeg is reported even for a single input.
  if (inputs.size() < 2) return fail(ErrorCode::too_few_inputs, std::string(texts::kTooFewInputs));
  const bool standard = mode == "standard_1080p";
  // Only a list line can be broken by a line feed; the 1080p mode names its
  // inputs as arguments.
  if (!standard) {
    // Checked on the names as given, so a bad name is refused before any ffprobe run; the list is
    // built again below from the resolved paths.
    if (auto text = concat_list_text(inputs); !text) return std::unexpected(std::move(text.error()));
  }
  auto ffprobe = locate_ffprobe(*ffmpeg);
  if (!ffprobe) return fail(ErrorCode::ffprobe_missing, std::string(texts::kFfprobeMissing));

  std::vector<StudioInput> read;
  for (const auto& given : inputs) {
    auto input = read_input(*ffprobe, given);
    if (!input) return std::unexpected(std::move(input.error()));
    // An input with only sound, or only a cover picture, is refused by its given name.
    if (!input->media.video) return fail(ErrorCode::input_not_video, std::string(texts::kInputNotVideo) + given);
    read.push_back(std::move(*input));
  }
  auto output = check_output(output_path, read);
  if (!output) return std::unexpected(std::move(output.error()));

  FfmpegJob job;
  job.texts = kMergeTexts;
  job.ffmpeg = std::move(*ffmpeg);
  job.total_us = total_us(read);
  if (standard) {
    job.args = standard_merge_arguments(read);
  } else {
    // This runs after the output check, so an output that names an input is reported first.
    if (auto alike = check_alike_for_copy(read); !alike) return std::unexpected(std::move(alike.error()));
    std::vector<std::string> resolved;
    // Absolute, normalized paths go into the list, so ffmpeg finds the inputs whatever folder the
    // list file is in.
    for (const auto& input : read) resolved.push_back(input.path.native());
    auto text = concat_list_text(resolved);
    if (!text) return std::unexpected(std::move(text.error()));
    auto folder = platform::runtime_dir();
    // Without a runtime folder the refusal carries the system text for a missing entry.
    if (!folder) return fail(ErrorCode::output_unwritable, platform::os_error_text(ENOENT));
    auto list = ConcatListFile::create(*folder, *text);
    if (!list) return fail(ErrorCode::output_unwritable, std::move(list.error()));
    job.args = copy_merge_arguments(list->path());
    job.failure_marker = "Impossible to open";
    // The list file moves into the job, so it stays on disk as long as the job holds it.
    job.list.emplace(std::move(*list));
  }
  // Made only after every check, so a refused command creates no file in the output's folder.
  auto part = PartFile::create(*output);
  if (!part) return fail(ErrorCode::output_unwritable, std::move(part.error()));
  job.part = std::move(*part);
  job.output_path = output_path;
  auto started = start_ffmpeg_job(app, std::move(job));
  if (!started) return std::unexpected(std::move(started.error()));
  // The answer is the output path as given, not the resolved one; the job itself reports by
  // events.
  return output_path;
}

}  // namespace tovira

// mux_audio: the two inputs are read and the output checked before the
// answer; the job then runs through the studio's ffmpeg runner.
#include <algorithm>
#include <cmath>

#include "core/texts.hpp"
#include "studio/ffmpeg_args.hpp"
#include "studio/ffmpeg_job.hpp"
#include "studio/studio.hpp"
#include "studio/studio_inputs.hpp"

namespace tovira {
namespace {

// Step name, starting percent and messages for the mux job's events, built once from the shared
// text table.
const StudioJobTexts kMuxTexts{
    .step = "mux",
    .start_percent = 25.0,
    .start_message = std::string(texts::kMuxStarting),
    .running_message = std::string(texts::kMuxRunning),
    .success_message = std::string(texts::kMuxDone),
    .failure_message = std::string(texts::kMuxFailed),
};

}  // namespace

Result<std::string> mux_audio(const AppHandle& app, std::string video_path, std::string audio_path,
                              std::string output_path, bool replace) {
  auto ffmpeg = locate_ffmpeg();
  if (!ffmpeg) return std::unexpected(std::move(ffmpeg.error()));
  auto ffprobe = locate_ffprobe(*ffmpeg);
  if (!ffprobe) return fail(ErrorCode::ffprobe_missing, std::string(texts::kFfprobeMissing));
  // Neither input is required here to hold a picture or sound; read_input only checks that each is
  // a readable media file.
  auto video = read_input(*ffprobe, video_path);
  if (!video) return std::unexpected(std::move(video.error()));
  auto audio = read_input(*ffprobe, audio_path);
  if (!audio) return std::unexpected(std::move(audio.error()));
  // read[0] is the video and read[1] the audio; the length and the arguments below depend on this
  // order.
  std::vector<StudioInput> read{std::move(*video), std::move(*audio)};
  auto output = check_output(output_path, read);
  if (!output) return std::unexpected(std::move(output.error()));

  // Replacing stops with the shorter input; mixing lasts as long as the video.
  double seconds = read[0].media.duration_seconds;
  // A 60 s video with 45 s of audio gives 45 s when replacing and 60 s when mixing; audio of
  // unknown length (0) keeps the video's length.
  if (replace && read[1].media.duration_seconds > 0) seconds = std::min(seconds, read[1].media.duration_seconds);
  // Made after every check, so a refused command creates no file.
  auto part = PartFile::create(*output);
  if (!part) return fail(ErrorCode::output_unwritable, std::move(part.error()));
  // Muxing has no concat list and no failure marker; the part file and ffmpeg path move into the
  // job.
  FfmpegJob job{.texts = kMuxTexts,
                .ffmpeg = std::move(*ffmpeg),
                .args = mux_arguments(read[0].path, read[1].path, replace),
                .total_us = std::llround(seconds * 1e6),
                .part = std::move(*part),
                .output_path = output_path,
                .list = std::nullopt,
                .failure_marker = {}};
  auto started = start_ffmpeg_job(app, std::move(job));
  if (!started) return std::unexpected(std::move(started.error()));
  // The answer is the output path as given; the job reports by events.
  return output_path;
}

}  // namespace tovira

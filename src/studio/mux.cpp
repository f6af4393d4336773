// mux_audio: only the ffmpeg lookup happens before the answer; the job
// runs ffmpeg and reports by studio_progress.
#include "core/background.hpp"
#include "studio/ffmpeg_args.hpp"
#include "studio/ffmpeg_run.hpp"
#include "studio/studio.hpp"
#include "studio/studio_progress.hpp"

namespace tovira {
namespace {

void run_mux_job(const AppHandle& app, const std::filesystem::path& ffmpeg, const std::string& video_path,
                 const std::string& audio_path, const std::string& output_path, bool replace) {
  emit_studio_progress(app, {.step = "mux",
                             .percent = 25.0,
                             .message = "Đang chèn âm thanh vào video...",
                             .finished = false,
                             .success = false,
                             .output_path = std::nullopt});
  if (run_ffmpeg(ffmpeg, mux_arguments(video_path, audio_path, output_path, replace))) {
    emit_studio_progress(app, {.step = "mux",
                               .percent = 100.0,
                               .message = "Lồng tiếng / Chèn âm thanh thành công!",
                               .finished = true,
                               .success = true,
                               .output_path = output_path});
  } else {
    emit_studio_progress(app, {.step = "mux",
                               .percent = 100.0,
                               .message = "Xử lý âm thanh thất bại.",
                               .finished = true,
                               .success = false,
                               .output_path = std::nullopt});
  }
}

}  // namespace

std::expected<std::string, std::string> mux_audio(const AppHandle& app, std::string video_path, std::string audio_path,
                                                  std::string output_path, bool replace) {
  auto ffmpeg = locate_ffmpeg();
  if (!ffmpeg) return std::unexpected(std::move(ffmpeg.error()));
  auto started = run_in_background(
      app, [app, ffmpeg = std::move(*ffmpeg), video_path = std::move(video_path), audio_path = std::move(audio_path),
            output_path, replace]() { run_mux_job(app, ffmpeg, video_path, audio_path, output_path, replace); });
  if (!started) return std::unexpected(std::move(started.error()));
  return output_path;
}

}  // namespace tovira

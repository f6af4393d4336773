// merge_videos: the checks and the list file happen before the answer; the
// job then runs ffmpeg on its own list and reports by studio_progress.
#include <memory>

#include "core/background.hpp"
#include "platform/platform.hpp"
#include "studio/concat_list.hpp"
#include "studio/concat_list_file.hpp"
#include "studio/ffmpeg_args.hpp"
#include "studio/ffmpeg_run.hpp"
#include "studio/studio.hpp"
#include "studio/studio_progress.hpp"

namespace tovira {
namespace {

void run_merge_job(const AppHandle& app, const std::filesystem::path& ffmpeg, ConcatListFile& list,
                   const std::string& mode, const std::string& output_path) {
  emit_studio_progress(app, {.step = "concat",
                             .percent = 20.0,
                             .message = "Đang phân tích và xử lý danh sách video...",
                             .finished = false,
                             .success = false,
                             .output_path = std::nullopt});
  const bool ok = run_ffmpeg(ffmpeg, merge_arguments(list.path(), mode, output_path));
  list.remove();
  if (ok) {
    emit_studio_progress(app, {.step = "concat",
                               .percent = 100.0,
                               .message = "Ghép video hoàn tất thành công!",
                               .finished = true,
                               .success = true,
                               .output_path = output_path});
  } else {
    emit_studio_progress(app, {.step = "concat",
                               .percent = 100.0,
                               .message = "Ghép video thất bại.",
                               .finished = true,
                               .success = false,
                               .output_path = std::nullopt});
  }
}

}  // namespace

std::expected<std::string, std::string> merge_videos(const AppHandle& app, std::vector<std::string> inputs,
                                                     std::string output_path, std::string mode) {
  auto ffmpeg = locate_ffmpeg();
  if (!ffmpeg) return std::unexpected(std::move(ffmpeg.error()));
  if (inputs.size() < 2) return std::unexpected(std::string("Cần ít nhất 2 video để ghép nối."));

  auto text = concat_list_text(inputs);
  if (!text) return std::unexpected(std::move(text.error()));
  auto created = ConcatListFile::create(platform::local_data_dir().value_or("."), *text);
  if (!created) return std::unexpected(std::move(created.error()));

  // Shared only so the job can be held by std::function; the job is its one
  // owner once started, and the list goes with the job if it never starts.
  auto list = std::make_shared<ConcatListFile>(std::move(*created));
  auto started = run_in_background(app, [app, ffmpeg = std::move(*ffmpeg), list, mode = std::move(mode),
                                         output_path]() { run_merge_job(app, ffmpeg, *list, mode, output_path); });
  if (!started) return std::unexpected(std::move(started.error()));
  return output_path;
}

}  // namespace tovira

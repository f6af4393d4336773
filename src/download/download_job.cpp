#include "download/download_job.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/background.hpp"
#include "download/download_events.hpp"
#include "download/output_lines.hpp"
#include "download/output_patterns.hpp"
#include "download/output_reader.hpp"
#include "download/ytdlp_command.hpp"
#include "library/library.hpp"
#include "platform/platform.hpp"
#include "tools/tools.hpp"

namespace tovira {
namespace {

constexpr std::string_view kYtdlpMissingText = "Chưa tìm thấy yt-dlp. Vui lòng nhấn cập nhật Engine để tự động tải.";

}  // namespace

std::expected<std::string, std::string> start_download(const AppHandle& app, std::string url, std::string quality,
                                                       std::optional<std::string> download_dir) {
  auto tool = find_tool("yt-dlp");
  if (!tool) return std::unexpected(std::string(kYtdlpMissingText));

  std::filesystem::path folder =
      download_dir && !download_dir->empty() ? std::filesystem::path(*download_dir) : working_download_dir();
  // A folder that cannot be made is not reported here: yt-dlp then cannot
  // start in it, and the job's completion says why. A NUL would cut the name
  // short for the system and make some other folder, so such a name is left
  // for the start to refuse.
  if (folder.native().find('\0') == std::string::npos) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }

  // A clock set before 1970 would give a sign; the page only needs digits.
  std::string id = fmt::format("{}", std::max<std::int64_t>(platform::now_unix_ms(), 0));

  DownloadJob job{*tool, std::move(url), std::move(quality), std::move(folder), id, app};
  auto started = run_in_background(app, [job = std::move(job)]() mutable { run_download_job(std::move(job)); });
  if (!started) return std::unexpected(std::move(started.error()));
  return id;
}

void run_download_job(DownloadJob job) {
  platform::SpawnRequest request;
  request.program = job.tool_path;
  request.args = ytdlp_arguments(job.quality, find_tool("ffmpeg"), job.link);
  request.working_dir = job.folder;
  request.in = platform::Stdio::null_device;
  request.out = platform::Stdio::pipe;
  // Never read, so never piped: a chatty yt-dlp could otherwise fill the
  // pipe and stall.
  request.err = platform::Stdio::null_device;

  auto child = platform::spawn(request);
  if (!child) {
    emit_download_completed(job.app, {job.id, job.link, "", false, std::move(child.error())});
    return;
  }

  // Without its patterns (no memory for them) a job still reads the output
  // to its end, so that yt-dlp can finish, and completes on the exit code.
  std::optional<OutputReader> reader;
  if (auto patterns = OutputPatterns::compile()) {
    reader.emplace(job.app, job.id, job.link, job.folder, std::move(*patterns));
  }
  try {
    read_output_lines(child->stdout_pipe().get(), [&](std::string_view line) {
      if (reader) reader->on_line(line);
    });
  } catch (...) {
    // Out of memory for an endless line, say: what was read stands, and
    // closing the pipe ends yt-dlp's writing, so the job still completes.
  }
  child->stdout_pipe().reset();

  auto exit_code = child->wait();
  bool success = exit_code && *exit_code == 0;
  DownloadCompleted completed{job.id, reader ? reader->title() : job.link, reader ? reader->file_path() : "", success,
                              std::nullopt};
  if (!success) completed.error = std::string(kDownloadFailedText);
  emit_download_completed(job.app, std::move(completed));
}

}  // namespace tovira

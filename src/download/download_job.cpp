#include "download/download_job.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>

#include "core/background.hpp"
#include "core/log.hpp"
#include "core/texts.hpp"
#include "download/download_events.hpp"
#include "download/download_queue.hpp"
#include "download/error_tail.hpp"
#include "download/job_files.hpp"
#include "download/marked_output.hpp"
#include "download/output_reader.hpp"
#include "download/output_text.hpp"
#include "download/ytdlp_command.hpp"
#include "library/library.hpp"
#include "platform/child_process.hpp"
#include "platform/platform.hpp"
#include "tools/js_runtime.hpp"
#include "tools/tools.hpp"

namespace tovira {
namespace {

constexpr std::size_t kMaxFinalPathsBytes = 1 << 20;
// How long a cancelled yt-dlp has to stop by itself before it is killed.
constexpr std::chrono::milliseconds kCancelGrace{3000};

std::atomic<std::int64_t> last_job_id{0};

// Removes the job's private folder when the job ends, however it ends.
struct PrivateDir {
  std::filesystem::path path;
  ~PrivateDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

std::string read_final_paths_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text;
  if (!in) return text;
  text.resize(kMaxFinalPathsBytes);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// The file the job made, checked to lie inside its folder. A converting job
// worked in a private folder: each of its files moves into the download
// folder, never over a file that is already there (that one is kept and
// named instead, as yt-dlp does for a file it finds already downloaded).
std::optional<std::filesystem::path> settle_final_file(const std::vector<std::string>& paths,
                                                       const std::filesystem::path& folder,
                                                       const std::optional<std::filesystem::path>& work_dir) {
  std::optional<std::filesystem::path> last;
  for (const auto& text : paths) {
    if (!work_dir) {
      last = file_inside(folder, text);
      continue;
    }
    auto made = file_inside(*work_dir, text);
    if (!made) {
      last.reset();
      continue;
    }
    std::filesystem::path target = folder / made->filename();
    if (auto moved = platform::rename_no_replace(*made, target); !moved) {
      std::error_code ec;
      if (!std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
        last.reset();
        continue;
      }
    }
    last = file_inside(folder, target.native());
  }
  return last;
}

}  // namespace

std::string next_job_id() {
  // A clock set before 1970 would give a sign; the page only needs digits.
  std::int64_t now = std::max<std::int64_t>(platform::now_unix_ms(), 0);
  std::int64_t last = last_job_id.load();
  std::int64_t id;
  do {
    id = std::max(now, last + 1);
  } while (!last_job_id.compare_exchange_weak(last, id));
  return fmt::format("{}", id);
}

Result<DownloadJob> new_download_job(const AppHandle& app, std::string url, std::string quality,
                                     std::optional<std::string> download_dir) {
  auto tool = find_tool("yt-dlp");
  if (!tool) return fail(ErrorCode::ytdlp_missing, std::string(texts::kYtdlpMissing));

  std::filesystem::path folder =
      download_dir && !download_dir->empty() ? std::filesystem::path(*download_dir) : working_download_dir();
  // A folder that cannot be made is not reported here: the job cannot
  // start in it, and its completion says why. A NUL would cut the name
  // short for the system and make some other folder, so such a name is left
  // for the start to refuse.
  if (folder.native().find('\0') == std::string::npos) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }

  std::string id = next_job_id();
  // Registered before the answer, so the page can cancel at once.
  return DownloadJob{*tool,
                     std::move(url),
                     std::move(quality),
                     std::move(folder),
                     id,
                     app,
                     app.register_job(std::string(kJobKind), id),
                     {},
                     {}};
}

Result<std::string> start_download(const AppHandle& app, std::string url, std::string quality,
                                   std::optional<std::string> download_dir) {
  auto job = new_download_job(app, std::move(url), std::move(quality), std::move(download_dir));
  if (!job) return std::unexpected(std::move(job.error()));
  std::string id = job->id;
  if (auto queued = submit_download(std::move(*job)); !queued) return std::unexpected(std::move(queued.error()));
  return id;
}

Result<void> cancel_download(const AppHandle& app, std::string_view id) {
  if (!app.cancel_job(kJobKind, id)) return fail(ErrorCode::no_such_download, std::string(texts::kNoSuchDownload));
  return {};
}

void run_download_job(DownloadJob job) {
  if (!job.ticket) job.ticket.emplace(job.app.register_job(std::string(kJobKind), job.id));
  // yt-dlp names files with absolute paths; so does the completion.
  std::error_code absolute_error;
  if (auto absolute = std::filesystem::absolute(job.folder, absolute_error); !absolute_error) job.folder = absolute;
  Cancellation& cancellation = job.ticket->cancellation();
  DownloadCompleted completed;
  completed.id = job.id;
  completed.title = job.link;
  auto fail_to_start = [&](ErrorCode code, std::string error) {
    completed.error = std::move(error);
    completed.error_code = code;
    job.ticket.reset();
    if (job.on_end) job.on_end(completed);
    emit_download_completed(job.app, completed);
  };

  // The job's private folder, inside the download folder (so files move out
  // of it by a rename): the file yt-dlp names its finished files in, and
  // for converting jobs the folder it works in.
  auto private_dir = platform::make_private_dir(job.folder, ".tovira-job-");
  if (!private_dir) return fail_to_start(ErrorCode::folder_failed, std::move(private_dir.error()));
  PrivateDir cleanup{*private_dir};
  std::optional<std::filesystem::path> work_dir;
  if (converts_download(job.quality)) {
    work_dir = *private_dir / "work";
    std::error_code ec;
    std::filesystem::create_directory(*work_dir, ec);
    if (ec) return fail_to_start(ErrorCode::folder_failed, platform::os_error_text(ec.value()));
  }

  JobOutputs outputs{make_job_marker(), *private_dir / "final-paths"};
  // Both streams are read all the time, so a chatty yt-dlp never stalls on a
  // full pipe; of standard error only the last reason is kept. Lines that are
  // not UTF-8 are not yt-dlp's records or reasons.
  OutputReader reader(job.app, job.id, outputs.marker, job.on_progress);
  ErrorTail error_tail;
  platform::ChildRequest request;
  request.program = job.tool_path;
  request.args =
      ytdlp_arguments(job.quality, find_tool("ffmpeg"), job.link, outputs, js_runtime_arguments(job.tool_path));
  request.working_dir = work_dir ? *work_dir : job.folder;
  request.on_stdout_line = [&](std::string_view line) {
    if (is_valid_utf8(line)) reader.on_line(line);
  };
  request.on_stderr_line = [&](std::string_view line) {
    if (is_valid_utf8(line)) error_tail.on_line(line);
  };
  // An interrupt lets yt-dlp stop the ffmpeg it runs; what is left after
  // the grace is killed.
  request.stop_grace = kCancelGrace;

  if (cancellation.requested()) {
    completed.cancelled = true;
    return fail_to_start(ErrorCode::cancelled, std::string(texts::kCancelled));
  }
  platform::ChildStop stop;
  cancellation.on_request([stop] { stop.request(); });
  const platform::ChildResult run = platform::run_child(request, stop);
  cancellation.clear();
  if (run.end == platform::ChildResult::End::not_started) {
    log(LogLevel::warning, "download {}: cannot start {}: {}", job.id, platform::path_to_utf8(job.tool_path),
        run.start_error);
    return fail_to_start(ErrorCode::start_failed, run.start_error);
  }
  if (!run.lost_output.empty()) log(LogLevel::warning, "download {}: {}", job.id, run.lost_output);
  log(LogLevel::debug, "download {}: yt-dlp ended: {}", job.id, run.describe());

  const bool exited_well = run.succeeded();
  if (cancellation.requested() && !exited_well) {
    completed.cancelled = true;
    completed.error = std::string(texts::kCancelled);
    completed.error_code = ErrorCode::cancelled;
  } else if (!exited_well) {
    completed.error = std::string(texts::kDownloadFailed);
    completed.error_code = ErrorCode::download_failed;
    if (error_tail.reason()) *completed.error += " " + *error_tail.reason();
  }
  completed.success = exited_well;

  if (exited_well) {
    auto paths = parse_final_paths(read_final_paths_text(outputs.final_paths_file));
    if (auto file = settle_final_file(paths, job.folder, work_dir)) {
      completed.file_path = platform::path_to_utf8(*file);
      completed.title = file_name_of(*file);
      std::error_code ec;
      auto bytes = std::filesystem::file_size(*file, ec);
      if (!ec) {
        completed.size_bytes = bytes;
        completed.size = format_size(bytes);
      }
    }
  }
  job.ticket.reset();
  if (job.on_end) job.on_end(completed);
  emit_download_completed(job.app, completed);
}

}  // namespace tovira

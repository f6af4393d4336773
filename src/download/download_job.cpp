#include "download/download_job.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/background.hpp"
#include "core/group_stopper.hpp"
#include "core/texts.hpp"
#include "download/download_events.hpp"
#include "download/error_tail.hpp"
#include "download/job_files.hpp"
#include "download/marked_output.hpp"
#include "download/output_lines.hpp"
#include "download/output_reader.hpp"
#include "download/ytdlp_command.hpp"
#include "library/library.hpp"
#include "platform/platform.hpp"
#include "tools/js_runtime.hpp"
#include "tools/tools.hpp"

namespace tovira {
namespace {

constexpr std::size_t kMaxFinalPathsBytes = 1 << 20;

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

Result<std::string> start_download(const AppHandle& app, std::string url, std::string quality,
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
  auto job = std::make_shared<DownloadJob>(DownloadJob{*tool, std::move(url), std::move(quality), std::move(folder), id,
                                                       app, app.register_job(std::string(kJobKind), id)});
  auto started = run_in_background(app, [job] { run_download_job(std::move(*job)); });
  if (!started) return fail(ErrorCode::internal_error, std::move(started.error()));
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
  platform::SpawnRequest request;
  request.program = job.tool_path;
  request.args =
      ytdlp_arguments(job.quality, find_tool("ffmpeg"), job.link, outputs, js_runtime_arguments(job.tool_path));
  request.working_dir = work_dir ? *work_dir : job.folder;
  request.in = platform::Stdio::null_device;
  request.out = platform::Stdio::pipe;
  request.err = platform::Stdio::pipe;
  request.own_process_group = true;

  if (cancellation.requested()) {
    completed.cancelled = true;
    return fail_to_start(ErrorCode::cancelled, std::string(texts::kCancelled));
  }
  auto child = platform::spawn(request);
  if (!child) return fail_to_start(ErrorCode::start_failed, std::move(child.error()));
  auto stopper = std::make_shared<GroupStopper>(child->pid());
  cancellation.on_request([stopper] { stopper->stop(); });

  // Standard error is read all the time, on a thread of its own, so a chatty
  // yt-dlp never stalls on a full pipe; only the last reason is kept.
  // (The reader of standard output exists first: nothing that can throw
  // stands between starting that thread and reading to the end.)
  OutputReader reader(job.app, job.id, outputs.marker);
  ErrorTail error_tail;
  std::jthread error_reader;
  try {
    error_reader = std::jthread([&error_tail, fd = child->stderr_pipe().get()] {
      try {
        read_output_lines(fd, [&](std::string_view line) { error_tail.on_line(line); });
      } catch (...) {
      }
    });
  } catch (...) {
    // No thread: the pipe is closed instead, which yt-dlp survives better
    // than a pipe nobody reads.
    child->stderr_pipe().reset();
  }

  try {
    read_output_lines(child->stdout_pipe().get(), [&](std::string_view line) { reader.on_line(line); });
  } catch (...) {
    // Out of memory for an endless line, say: what was read stands, and
    // closing the pipe ends yt-dlp's writing, so the job still completes.
  }
  child->stdout_pipe().reset();

  auto exit_code = child->wait();
  stopper->leader_ended();
  cancellation.clear();
  if (error_reader.joinable()) error_reader.join();
  child->stderr_pipe().reset();

  const bool exited_well = exit_code && *exit_code == 0;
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
  emit_download_completed(job.app, completed);
}

}  // namespace tovira

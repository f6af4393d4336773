#include "studio/ffmpeg_job.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "core/background.hpp"
#include "core/line_reader.hpp"
#include "core/texts.hpp"
#include "platform/platform.hpp"
#include "studio/ffmpeg_output.hpp"
#include "studio/studio.hpp"
#include "studio/studio_progress.hpp"
#include "tools/tools.hpp"

namespace tovira {
namespace {

constexpr std::string_view kJobKind = "studio";

// Options of every run: no questions, only errors on the error stream (its
// last line is the reason of a failure), and progress blocks on standard
// output twice a second.
std::vector<std::string> full_arguments(const FfmpegJob& job) {
  std::vector<std::string> args{"-nostdin", "-hide_banner",  "-v",  "error", "-progress",
                                "pipe:1",   "-stats_period", "0.5", "-y"};
  args.insert(args.end(), job.args.begin(), job.args.end());
  if (job.part.format()) args.insert(args.end(), {"-f", *job.part.format()});
  args.push_back(job.part.path().native());
  return args;
}

struct RunResult {
  bool ok = false;
  ErrorCode code = ErrorCode::studio_failed;
  std::string reason;
  double last_percent = 0;
};

RunResult run_ffmpeg(const AppHandle& app, FfmpegJob& job, Cancellation& cancellation) {
  platform::SpawnRequest request;
  request.program = job.ffmpeg;
  request.args = full_arguments(job);
  request.in = platform::Stdio::null_device;
  request.out = platform::Stdio::pipe;
  request.err = platform::Stdio::pipe;
  request.own_process_group = true;
  RunResult result{false, ErrorCode::studio_failed, {}, job.texts.start_percent};
  if (cancellation.requested()) return result;
  auto child = platform::spawn(request);
  if (!child) {
    result.code = ErrorCode::start_failed;
    result.reason = std::move(child.error());
    return result;
  }
  const pid_t pid = child->pid();
  // Its output is thrown away, so ffmpeg may as well end at once.
  cancellation.on_request([pid] { platform::signal_process_group(pid, platform::StopSignal::kill); });

  // The error stream is read on a thread of its own so that ffmpeg never
  // stalls on a full pipe while progress is read here.
  // ffmpeg 5.1 exits 0 when it cannot write the end of its output (on a
  // full disk: "Error writing trailer of …", "Error closing file …"), which
  // would commit a cut-off file as the result. Those lines fail every job.
  std::vector<std::string> markers{"Error writing trailer", "Error closing file"};
  if (!job.failure_marker.empty()) markers.push_back(job.failure_marker);
  FfmpegErrorTail tail(std::move(markers));
  std::thread error_reader;
  try {
    error_reader = std::thread([&tail, fd = child->stderr_pipe().get()] {
      try {
        read_lines(fd, [&](std::string_view line) { tail.on_line(line); });
      } catch (...) {
        // Out of memory for an endless line: the reason is lost, the job is not.
      }
    });
  } catch (...) {
    // No thread: closing our end makes ffmpeg's error writes fail instead
    // of filling a pipe that no one reads.
    child->stderr_pipe().reset();
  }

  const auto started = std::chrono::steady_clock::now();
  ProgressReader reader;
  auto on_progress_line = [&](std::string_view line) {
    if (auto block = reader.on_line(line); block && !block->end) {
      const std::int64_t done = block->out_time_us.value_or(0);
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
      // A bar never goes back, whatever times ffmpeg reports.
      result.last_percent = std::max(result.last_percent, job_percent(job.texts.start_percent, done, job.total_us));
      emit_studio_progress(app, {.step = job.texts.step,
                                 .percent = result.last_percent,
                                 .message = job.texts.running_message,
                                 .finished = false,
                                 .success = false,
                                 .output_path = std::nullopt,
                                 .is_progress = true,
                                 .eta_seconds = seconds_left(done, job.total_us, elapsed),
                                 .cancelled = false,
                                 .error_code = std::nullopt});
    }
  };
  try {
    read_lines(child->stdout_pipe().get(), on_progress_line);
  } catch (...) {
    // Out of memory for an endless line: closing the pipe ends ffmpeg's
    // writing, so the job still ends.
  }
  child->stdout_pipe().reset();
  if (error_reader.joinable()) error_reader.join();
  // ffmpeg has closed its streams: it has ended or is about to. Unreaped, its
  // id stays taken, so a late cancel cannot reach another process; after
  // clear() none comes any more.
  cancellation.clear();
  auto code = child->wait();
  result.ok = code && *code == 0 && tail.marked_line().empty();
  if (!tail.marked_line().empty()) {
    result.reason = tail.marked_line();
  } else if (!result.ok) {
    result.reason = tail.last_line();
    if (result.reason.empty() && !code) result.reason = std::move(code.error());
  }
  return result;
}

void run_job(const AppHandle& app, FfmpegJob& job, AppHandle::JobTicket& ticket) {
  emit_studio_progress(app, {.step = job.texts.step,
                             .percent = job.texts.start_percent,
                             .message = job.texts.start_message,
                             .finished = false,
                             .success = false,
                             .output_path = std::nullopt,
                             .is_progress = false,
                             .eta_seconds = std::nullopt,
                             .cancelled = false,
                             .error_code = std::nullopt});
  RunResult result = run_ffmpeg(app, job, ticket.cancellation());
  if (job.list) job.list->remove();
  const bool cancelled = ticket.cancellation().requested();
  if (result.ok && !cancelled) {
    if (auto committed = job.part.commit(); !committed) {
      result.ok = false;
      result.code = ErrorCode::write_failed;
      result.reason = std::move(committed.error());
    }
  }
  job.part.discard();
  // The job is over before its end event: a cancel that comes after the
  // event finds nothing to stop.
  ticket = AppHandle::JobTicket{};
  StudioProgress end{.step = job.texts.step,
                     .percent = 100.0,
                     .message = job.texts.success_message,
                     .finished = true,
                     .success = true,
                     .output_path = job.output_path,
                     .is_progress = false,
                     .eta_seconds = std::nullopt,
                     .cancelled = false,
                     .error_code = std::nullopt};
  if (cancelled) {
    end = {.step = job.texts.step,
           .percent = result.last_percent,
           .message = std::string(texts::kCancelled),
           .finished = true,
           .success = false,
           .output_path = std::nullopt,
           .is_progress = false,
           .eta_seconds = std::nullopt,
           .cancelled = true,
           .error_code = ErrorCode::cancelled};
  } else if (!result.ok) {
    end.success = false;
    end.output_path = std::nullopt;
    end.message = job.texts.failure_message;
    end.error_code = result.code;
    if (!result.reason.empty()) end.message += " " + platform::lossy_utf8(result.reason);
  }
  emit_studio_progress(app, std::move(end));
}

}  // namespace

Result<std::filesystem::path> locate_ffmpeg() {
  if (auto ffmpeg = find_tool("ffmpeg")) return *ffmpeg;
  return fail(ErrorCode::ffmpeg_missing, std::string(texts::kFfmpegMissing));
}

Result<void> start_ffmpeg_job(const AppHandle& app, FfmpegJob job) {
  // Registered before the command answers, so a cancel that follows the
  // answer at once finds the job.
  auto ticket = std::make_shared<AppHandle::JobTicket>(app.register_job(std::string(kJobKind), job.output_path));
  // Shared only so the job can be held by std::function; the thread is its
  // one owner once started, and its files go with it if it never starts.
  auto owned = std::make_shared<FfmpegJob>(std::move(job));
  auto started = run_in_background(app, [app, owned, ticket] { run_job(app, *owned, *ticket); });
  if (!started) return fail(ErrorCode::internal_error, std::move(started.error()));
  return {};
}

bool cancel_studio_job(const AppHandle& app, std::string_view output_path) {
  return app.cancel_job(kJobKind, output_path);
}

}  // namespace tovira

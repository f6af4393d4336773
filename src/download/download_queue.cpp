/*
 * Keeps one process-wide queue of download jobs behind a single mutex, runs at most
 * settings.max_concurrent of them at a time and mirrors each job's state into an optional
 * HistoryStore. A job enters through enqueue, which writes or takes over its history row and then
 * either claims a running place and launches at once or waits in the deque. pump moves waiting
 * jobs into free places, and RunningPlace gives a place back when a job's thread ends, which pumps
 * again. History failures never stop a download: noted turns them into one pending warning that
 * history_json hands out once.
 */
#include "download/download_queue.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/background.hpp"
#include "core/json.hpp"
#include "core/texts.hpp"
#include "history/history_store.hpp"
#include "platform/platform.hpp"

namespace tovira {
namespace {

// resume_download returns this both for an identifier that does not parse and for a row that is
// absent, so a caller cannot tell the two apart.
constexpr std::string_view kNoSuchEntryText = "Không có mục nào trong lịch sử tải với mã này.";
// Returned when can_change refuses the queued state, and again by enqueue when the store refuses
// the change under the lock.
constexpr std::string_view kNotResumableText = "Mục này đang chờ, đang tải hoặc đã tải xong nên không tiếp tục được.";
constexpr std::string_view kNotWaitingText = "Không có lượt tải nào đang chờ với mã này.";
constexpr std::string_view kHistoryOffText = "Lịch sử tải chưa được mở.";
// Progress reaches the history at most this often: a row per progress line
// would cost a write each time yt-dlp prints.
constexpr std::chrono::milliseconds kProgressInterval{3000};

// Error codes of ended entries.
constexpr std::string_view kCancelledCode = "cancelled";
// Written by change_for when yt-dlp ended without success and without cancellation.
constexpr std::string_view kFailedCode = "download_failed";
// Used when no job could be built for a leftover row, or when no thread could be started for a
// job.
constexpr std::string_view kStartFailedCode = "start_failed";

// A job between enqueue and its launch; shared so that the queue, launch's thread and the
// cancellation callback can each reach it.
struct Waiting {
  DownloadJob job;
  // The job's history row id; empty when history is off or its write failed, and then no row is
  // touched for this job.
  std::optional<std::int64_t> entry;
  AppHandle::Activity activity;  // a front end waits for queued jobs too
  // Only announced jobs later get a "Starting" status, so a job that starts at once sends neither
  // status.
  bool announced = false;        // "Queued" was sent
};

// Every field is read and written under mutex; other code copies what it needs out under the lock
// and works unlocked.
struct Queue {
  std::mutex mutex;
  std::deque<std::shared_ptr<Waiting>> waiting;
  // Places claimed, counting jobs still being launched as well as running ones, so pump cannot
  // hand out more than max_concurrent.
  int running = 0;
  DownloadSettings settings;
  // Once set, pump starts nothing more and ends of cancelled jobs are written as interrupted.
  bool leaving = false;
  std::shared_ptr<HistoryStore> history;  // null: nothing is remembered
  // Each new failure replaces the one before, so at most one, the latest, is pending.
  std::optional<std::string> warning;     // said once, by the next get_history
};

// Never destroyed: jobs on detached threads may outlive main's end.
Queue& queue() {
  // Allocated once and deliberately leaked, so the mutex stays valid for threads still running
  // during static destruction.
  static Queue* const instance = new Queue;
  return *instance;
}

std::int64_t now_ms() { return platform::now_unix_ms(); }
std::int64_t own_pid() { return static_cast<std::int64_t>(platform::current_process_id()); }

// Copies the shared pointer under the lock so callers can use the store without holding the
// queue's mutex.
std::shared_ptr<HistoryStore> history() {
  std::lock_guard lock(queue().mutex);
  return queue().history;
}

// Caller must hold q.mutex.
void warn_locked(Queue& q, const std::string& reason) { q.warning = "Không ghi được lịch sử tải: " + reason; }

// A failed write costs the history a change, never the download.
template <typename T>
std::optional<T> noted(std::expected<T, std::string> result) {
  // On success the value is passed through; on failure the error text becomes the pending warning
  // and the caller sees nothing.
  if (result) return std::move(*result);
  std::lock_guard lock(queue().mutex);
  warn_locked(queue(), result.error());
  return std::nullopt;
}
void noted(std::expected<void, std::string> result) {
  if (result) return;
  std::lock_guard lock(queue().mutex);
  warn_locked(queue(), result.error());
}
void noted(Result<void> result) {
  if (result) return;
  std::lock_guard lock(queue().mutex);
  warn_locked(queue(), result.error().text);
}

// Counts above INT64_MAX, such as 2^64-1, are stored as INT64_MAX instead of turning negative.
std::optional<std::int64_t> clamp_to_int64(std::optional<std::uint64_t> value) {
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(std::min<std::uint64_t>(*value, INT64_MAX));
}

// Accepts only the whole text as a positive decimal: "12" gives 12, while "", "0", "-3" and "12a"
// give nothing.
std::optional<std::int64_t> parse_entry_id(std::string_view text) {
  std::int64_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
  return id;
}

void emit_status(const DownloadJob& job, std::string_view status) {
  DownloadProgress progress;
  progress.id = job.id;
  progress.status = std::string(status);
  emit_download_progress(job.app, progress);
}

// What a job's end writes to its entry.
StateChange change_for(const DownloadCompleted& completed, bool leaving) {
  // Exactly one of the three branches picks the final state; success is checked first, so a
  // successful result with cancelled also set still counts as done.
  StateChange change;
  change.at_ms = now_ms();
  if (completed.success) {
    change.to = HistoryState::done;
    change.title = completed.title;
    if (!completed.file_path.empty()) change.file_path = completed.file_path;
    change.size_bytes = clamp_to_int64(completed.size_bytes);
  } else if (completed.cancelled) {
    // Stopped because the program ends: resumable at the next start.
    change.to = leaving ? HistoryState::interrupted : HistoryState::cancelled;
    // An interrupted row keeps no error so that a later resume sees a clean entry.
    if (!leaving) {
      change.error = completed.error;
      change.error_code = std::string(kCancelledCode);
    }
  } else {
    change.to = HistoryState::failed;
    change.error = completed.error;
    change.error_code = std::string(kFailedCode);
  }
  return change;
}

// Without an entry the job gets no hooks at all and writes nothing to the history.
void attach_history_hooks(DownloadJob& job, std::optional<std::int64_t> entry) {
  if (!entry) return;
  const std::int64_t id = *entry;
  // Shared between copies of the callback so they agree on the last write; the zero time_point
  // means nothing has been written yet.
  auto last_write = std::make_shared<std::chrono::steady_clock::time_point>();
  job.on_progress = [id, last_write](const DownloadProgress& progress) {
    const auto now = std::chrono::steady_clock::now();
    // With progress at 0 s, 1 s and 3.5 s, rows are written at 0 s and 3.5 s; the 1 s line is
    // dropped because less than kProgressInterval has passed.
    if (*last_write != std::chrono::steady_clock::time_point{} && now - *last_write < kProgressInterval) return;
    *last_write = now;
    if (auto store = history()) {
      noted(store->set_progress(id, clamp_to_int64(progress.downloaded_bytes), clamp_to_int64(progress.total_bytes)));
    }
  };
  // leaving is read when the job ends, not when it started, so a job stopped after leave_downloads
  // becomes interrupted.
  job.on_end = [id](const DownloadCompleted& completed) {
    bool leaving;
    std::shared_ptr<HistoryStore> store;
    {
      std::lock_guard lock(queue().mutex);
      leaving = queue().leaving;
      store = queue().history;
    }
    if (store) noted(store->change_state(id, change_for(completed, leaving)));
  };
}

// Ends a job that never started: cancelled while it waited, or no thread.
// While the program ends, a waiting job keeps its queued entry.
void complete_unstarted(Waiting& waiting, bool cancelled, std::string error) {
  // No title is known before yt-dlp runs, so the link stands in for it in the completion event.
  DownloadCompleted completed;
  completed.id = waiting.job.id;
  completed.title = waiting.job.link;
  completed.cancelled = cancelled;
  completed.error = std::move(error);
  // The ticket is dropped before the completion event goes out.
  waiting.job.ticket.reset();
  bool leaving;
  std::shared_ptr<HistoryStore> store;
  {
    std::lock_guard lock(queue().mutex);
    leaving = queue().leaving;
    store = queue().history;
  }
  // A job cancelled while the program is leaving keeps its queued row, so start_downloads queues
  // it again at the next start.
  if (waiting.entry && store && !(cancelled && leaving)) {
    StateChange change;
    change.at_ms = now_ms();
    change.to = cancelled ? HistoryState::cancelled : HistoryState::failed;
    change.error = completed.error;
    change.error_code = std::string(cancelled ? kCancelledCode : kStartFailedCode);
    noted(store->change_state(*waiting.entry, change));
  }
  emit_download_completed(waiting.job.app, completed);
}

// Declared ahead because RunningPlace and launch both give places back and must start the next
// waiting job.
void pump();

// Gives back a running place however the job's thread ends.
struct RunningPlace {
  RunningPlace() = default;
  RunningPlace(const RunningPlace&) = delete;
  RunningPlace& operator=(const RunningPlace&) = delete;
  ~RunningPlace() {
    {
      std::lock_guard lock(queue().mutex);
      --queue().running;
    }
    pump();
  }
};

// Runs a job that holds a running place.
void launch(const std::shared_ptr<Waiting>& waiting) {
  // The row becomes running with this process's pid, which recover at a later start uses to tell a
  // live owner from a dead one.
  if (waiting->entry) {
    if (auto store = history()) {
      StateChange change;
      change.to = HistoryState::running;
      change.at_ms = now_ms();
      change.owner_pid = own_pid();
      noted(store->change_state(*waiting->entry, change));
    }
  }
  if (waiting->announced) emit_status(waiting->job, kStartingStatus);
  AppHandle app = waiting->job.app;
  // The lambda holds a shared_ptr to the Waiting, keeping it alive until the thread has moved the
  // job out.
  auto started = run_in_background(app, [waiting] {
    RunningPlace place;
    run_download_job(std::move(waiting->job));
  });
  if (started) return;
  // No thread means no RunningPlace, so the place claimed by pump or enqueue is released here by
  // hand and the next job tried.
  complete_unstarted(*waiting, false, std::move(started.error()));
  {
    std::lock_guard lock(queue().mutex);
    --queue().running;
  }
  pump();
}

// Starts waiting jobs while there is room.
void pump() {
  // Jobs are chosen under the lock and launched after it is released, because launch locks the
  // same non-recursive mutex again through history() and complete_unstarted.
  std::vector<std::shared_ptr<Waiting>> starting;
  {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    // running is raised here, before launch, so places are reserved even while earlier jobs in
    // this batch are still starting.
    while (!q.leaving && q.running < q.settings.max_concurrent && !q.waiting.empty()) {
      starting.push_back(std::move(q.waiting.front()));
      q.waiting.pop_front();
      ++q.running;
    }
  }
  for (const auto& waiting : starting) launch(waiting);
}

// Runs from the cancellation callback; the weak_ptr keeps the callback from holding the Waiting
// alive after it has started or finished.
void cancel_waiting(const std::weak_ptr<Waiting>& weak) {
  auto waiting = weak.lock();
  if (!waiting) return;
  {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    auto it = std::ranges::find(q.waiting, waiting);
    // Not waiting: already on its way, where the job sees the request.
    if (it == q.waiting.end()) return;
    q.waiting.erase(it);
  }
  complete_unstarted(*waiting, true, std::string(texts::kCancelled));
}

// How a job's entry comes to be: a new row, an ended row queued again, or a
// row already queued that this process took over at start.
enum class EntryFrom { new_row, resumed_row, taken_row };

Result<void> enqueue(DownloadJob job, EntryFrom from, std::optional<std::int64_t> entry) {
  // The entry is left empty until a history row has been written or taken over.
  auto waiting = std::make_shared<Waiting>(Waiting{std::move(job), std::nullopt, {}, false});
  waiting->activity = waiting->job.app.begin_activity();
  // Before the job can be started by anyone: a cancel while it waits takes
  // it out of the queue; once it runs, the job installs its own stopper.
  waiting->job.ticket->cancellation().on_request([weak = std::weak_ptr<Waiting>(waiting)] { cancel_waiting(weak); });

  // Set under the lock but acted on after it, since launch must not run while the mutex is held.
  bool start_now = false;
  {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    // The row is written under the queue's lock, so that the order of the
    // rows is the order of the queue.
    if (q.history) {
      // New rows are written only when keep_history is on; a taken-over row already exists and is
      // adopted whatever the setting.
      if (from == EntryFrom::new_row && q.settings.keep_history) {
        NewHistoryEntry row{waiting->job.link,
                            waiting->job.quality,
                            to_compact(Json{{"downloadDir", platform::path_to_utf8(waiting->job.folder)}}),
                            waiting->job.id,
                            own_pid(),
                            now_ms()};
        if (auto id = q.history->add(row)) {
          waiting->entry = *id;
        } else {
          warn_locked(q, id.error());
        }
      } else if (from == EntryFrom::resumed_row && q.settings.keep_history) {
        StateChange change;
        change.to = HistoryState::queued;
        change.at_ms = now_ms();
        change.job_id = waiting->job.id;
        change.owner_pid = own_pid();
        auto changed = q.history->change_state(*entry, change);
        // The store answers false when the row's current state may not become queued, for example
        // after another resume already queued it; the job is then refused rather than run.
        if (changed && !*changed) return fail(ErrorCode::not_resumable, std::string(kNotResumableText));
        // A store error leaves the job without an entry: it still runs, and the failure becomes
        // the pending warning.
        if (changed) {
          waiting->entry = entry;
        } else {
          warn_locked(q, changed.error());
        }
      } else if (from == EntryFrom::taken_row) {
        if (auto set = q.history->set_job(*entry, waiting->job.id, own_pid())) {
          waiting->entry = entry;
        } else {
          warn_locked(q, set.error());
        }
      }
    }
    // Hooks are installed after the entry is settled, so a job without a row gets none.
    attach_history_hooks(waiting->job, waiting->entry);
    // A job starts at once only when nothing is waiting, so a new job never overtakes the queue;
    // otherwise it goes to the back.
    if (!q.leaving && q.waiting.empty() && q.running < q.settings.max_concurrent) {
      ++q.running;
      start_now = true;
    } else {
      q.waiting.push_back(waiting);
      waiting->announced = true;
      // Under the lock: a cancel cannot complete the job before this goes out.
      emit_status(waiting->job, kQueuedStatus);
    }
  }
  // From here the job's launch is the same as when pump starts it.
  if (start_now) launch(waiting);
  return {};
}

// JSON is parsed without exceptions; malformed text, a non-object or a missing or non-string
// downloadDir all give nothing.
std::optional<std::string> download_dir_of(const HistoryEntry& entry) {
  Json options = Json::parse(entry.options, nullptr, false);
  if (!options.is_object()) return std::nullopt;
  auto it = options.find("downloadDir");
  if (it == options.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// The store and its opening warning are published before recovery, so warnings from recover and
// from the queued jobs below overwrite the opening one.
void start_downloads(const AppHandle& app, const std::filesystem::path& history_file, DownloadSettings settings) {
  auto opened = HistoryStore::open(history_file);
  std::shared_ptr<HistoryStore> store = std::move(opened.store);
  {
    std::lock_guard lock(queue().mutex);
    queue().history = store;
    queue().warning = std::move(opened.warning);
    queue().settings = settings;
  }
  // recover receives a liveness test for owner pids and this process's pid, and hands back the
  // rows to queue again.
  auto leftovers = noted(store->recover([](std::int64_t pid) { return platform::process_exists(pid); }, own_pid(),
                                        settings.keep_history, now_ms()));
  // When recovery fails its error is already the pending warning, and no leftover is queued.
  if (!leftovers) return;
  // Leftovers are enqueued in the order recover returns them, which sets the order they start in.
  for (auto& entry : leftovers->queued) {
    auto job = new_download_job(app, entry.link, entry.quality, download_dir_of(entry));
    // A row whose job cannot be built is closed as failed with start_failed instead of being left
    // queued.
    if (!job) {
      StateChange change;
      change.to = HistoryState::failed;
      change.at_ms = now_ms();
      change.error = job.error().text;
      change.error_code = std::string(kStartFailedCode);
      noted(store->change_state(entry.id, change));
      continue;
    }
    noted(enqueue(std::move(*job), EntryFrom::taken_row, entry.id));
  }
}

void apply_download_settings(DownloadSettings settings) {
  // Out-of-range limits are clamped, e.g. 0 becomes 1 and 25 becomes 10; a lowered limit stops no
  // running job, it only keeps pump from starting more.
  settings.max_concurrent = std::clamp(settings.max_concurrent, kMinConcurrentDownloads, kMaxConcurrentDownloads);
  {
    std::lock_guard lock(queue().mutex);
    queue().settings = settings;
  }
  // A raised limit lets pump start waiting jobs right away.
  pump();
}

Result<void> submit_download(DownloadJob job) { return enqueue(std::move(job), EntryFrom::new_row, std::nullopt); }

Result<std::string> resume_download(const AppHandle& app, std::string_view entry_id) {
  auto id = parse_entry_id(entry_id);
  if (!id) return fail(ErrorCode::no_such_entry, std::string(kNoSuchEntryText));
  auto store = history();
  if (!store) return fail(ErrorCode::no_such_entry, std::string(kNoSuchEntryText));
  // get fails on a read error and succeeds with nothing when no row has that id; the two are
  // reported differently.
  auto entry = store->get(*id);
  if (!entry) return fail(ErrorCode::history_failed, "Không đọc được lịch sử tải: " + entry.error());
  if (!*entry) return fail(ErrorCode::no_such_entry, std::string(kNoSuchEntryText));
  const HistoryState state = (*entry)->state;
  // Checked here before a job is built; enqueue asks the store again under the lock, where a
  // change in between is caught.
  if (!can_change(state, HistoryState::queued)) return fail(ErrorCode::not_resumable, std::string(kNotResumableText));
  auto job = new_download_job(app, (*entry)->link, (*entry)->quality, download_dir_of(**entry));
  if (!job) return std::unexpected(std::move(job.error()));
  // Copied before the job is moved into enqueue.
  std::string job_id = job->id;
  if (auto queued = enqueue(std::move(*job), EntryFrom::resumed_row, *id); !queued) {
    return std::unexpected(std::move(queued.error()));
  }
  return job_id;
}

Result<void> move_download_up(std::string_view job_id) {
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  // With waiting [A, B, C], moving C gives [A, C, B]; moving A changes nothing and succeeds.
  auto it = std::ranges::find_if(q.waiting, [&](const auto& waiting) { return waiting->job.id == job_id; });
  if (it == q.waiting.end()) return fail(ErrorCode::not_waiting, std::string(kNotWaitingText));
  if (it == q.waiting.begin()) return {};
  auto before = std::prev(it);
  // The rows' queue places are swapped only when both jobs have entries; a failed swap still swaps
  // the deque, so the next start may order them differently.
  if ((*it)->entry && (*before)->entry && q.history) {
    if (auto swapped = q.history->swap_queue_places(*(*it)->entry, *(*before)->entry); !swapped) {
      warn_locked(q, swapped.error());
    }
  }
  std::iter_swap(it, before);
  return {};
}

std::expected<std::string, std::string> history_json(std::int64_t offset, std::int64_t limit, std::string_view search) {
  std::shared_ptr<HistoryStore> store;
  std::optional<std::string> warning;
  {
    std::lock_guard lock(queue().mutex);
    store = queue().history;
    // Taking the warning with exchange clears it, so each warning is returned by one call only.
    warning = std::exchange(queue().warning, std::nullopt);
  }
  HistoryPage page;
  if (store) {
    auto listed = store->list(offset, limit, search);
    if (!listed) {
      // Only one warning fits: a pending one is kept and the read failure is dropped; otherwise
      // the read failure is reported instead of the page.
      page.warning = warning ? std::move(warning) : "Không đọc được lịch sử tải: " + listed.error();
      return encode(page);
    }
    page = std::move(*listed);
  }
  page.warning = std::move(warning);
  return encode(page);
}

Result<std::int64_t> remove_history(std::span<const std::string> entry_ids) {
  std::vector<std::int64_t> ids;
  // Ids that do not parse are skipped without an error, so the count returned can be smaller than
  // the list given.
  for (const auto& text : entry_ids) {
    if (auto id = parse_entry_id(text)) ids.push_back(*id);
  }
  auto store = history();
  if (!store) return fail(ErrorCode::history_off, std::string(kHistoryOffText));
  auto removed = store->remove(ids);
  if (!removed) return fail(ErrorCode::history_failed, "Không ghi được lịch sử tải: " + removed.error());
  return *removed;
}

Result<std::int64_t> clear_history(bool done_only) {
  auto store = history();
  if (!store) return fail(ErrorCode::history_off, std::string(kHistoryOffText));
  auto cleared = store->clear(done_only);
  if (!cleared) return fail(ErrorCode::history_failed, "Không ghi được lịch sử tải: " + cleared.error());
  return *cleared;
}

// Nothing is pumped: jobs already running go on, and waiting ones stay where they are.
void leave_downloads() {
  std::lock_guard lock(queue().mutex);
  queue().leaving = true;
}

}  // namespace tovira

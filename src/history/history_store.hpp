// The download history: one SQLite database (WAL, a schema version with its
// migrations, STRICT tables), one row per download. Every SQL statement of
// the program is in history_store.cpp, each prepared once, with bound
// parameters only. Safe to use from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_entry.hpp"

namespace tovira {

inline constexpr std::string_view kHistoryFileName = "history.sqlite3";

struct NewHistoryEntry {
  std::string link;
  std::string quality;
  std::string options = "{}";  // JSON object text
  std::string job_id;
  std::int64_t owner_pid = 0;  // the process that will run it
  std::int64_t created_ms = 0;
};

// What a change of state writes beside the state.
struct StateChange {
  HistoryState to = HistoryState::running;
  std::int64_t at_ms = 0;
  // queued: the new job and the process that runs it; running: the process.
  std::optional<std::string> job_id;
  std::int64_t owner_pid = 0;
  // done:
  std::optional<std::string> title;
  std::optional<std::string> file_path;
  std::optional<std::int64_t> size_bytes;
  // failed, cancelled, interrupted:
  std::optional<std::string> error;
  std::optional<std::string> error_code;
};

// Rows that a process left queued or running when it ended.
struct Leftovers {
  std::vector<std::int64_t> interrupted;  // were running
  std::vector<HistoryEntry> queued;       // taken over by this process, in queue order
};

class HistoryStore {
 public:
  // Opens the database at `file`, creating or migrating it. Never fails: a
  // damaged file is set aside (renamed "<name>.bad-<time>") and a new one
  // made; one that cannot be opened or read (locked, unreadable, made by a
  // newer version, a folder that cannot be written) leaves this run with an
  // empty history in memory. `warning` then says so, in the user's words.
  struct Opened {
    std::unique_ptr<HistoryStore> store;
    std::optional<std::string> warning;
  };
  static Opened open(const std::filesystem::path& file);
  // A history that lives as long as the store.
  static std::unique_ptr<HistoryStore> in_memory();

  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Whether the database is the file asked for (false: in memory).
  bool on_disk() const { return on_disk_; }

  // Failures are the user's words and SQLite's reason.
  std::expected<std::int64_t, std::string> add(const NewHistoryEntry& entry);  // queued; its id
  // False when the entry is not there or its state may not make the change.
  std::expected<bool, std::string> change_state(std::int64_t id, const StateChange& change);
  // Bytes so far, for a running entry.
  std::expected<void, std::string> set_progress(std::int64_t id, std::optional<std::int64_t> downloaded,
                                                std::optional<std::int64_t> total);
  // Gives a queued entry a new job and owner (a queue taken over at start).
  std::expected<void, std::string> set_job(std::int64_t id, std::string_view job_id, std::int64_t owner_pid);
  // Swaps the places of two queued entries.
  std::expected<void, std::string> swap_queue_places(std::int64_t first, std::int64_t second);

  // Newest first. `search` (may be empty) matches the title or the link,
  // ignoring the case of ASCII letters.
  std::expected<HistoryPage, std::string> list(std::int64_t offset, std::int64_t limit, std::string_view search);
  std::expected<std::optional<HistoryEntry>, std::string> get(std::int64_t id);
  // Removes entries that are neither queued nor running; how many went.
  std::expected<std::int64_t, std::string> remove(std::span<const std::int64_t> ids);
  // Every entry that is neither queued nor running, or only the done ones.
  std::expected<std::int64_t, std::string> clear(bool done_only);

  // At start: rows left running or queued by a process that no longer runs
  // (`alive` says which do). Running ones become interrupted; queued ones
  // become this process's (`take_queued`) or interrupted.
  std::expected<Leftovers, std::string> recover(const std::function<bool(std::int64_t pid)>& alive,
                                                std::int64_t self_pid, bool take_queued, std::int64_t now_ms);

  struct Impl;

 private:
  explicit HistoryStore(std::unique_ptr<Impl> impl, bool on_disk);
  std::unique_ptr<Impl> impl_;
  bool on_disk_;
  std::mutex mutex_;
};

}  // namespace tovira

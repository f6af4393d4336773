// One download as the history remembers it: its state, the changes a state
// may make, and the entry's JSON as get_history answers it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

enum class HistoryState { queued, running, done, failed, cancelled, interrupted };

inline constexpr std::array<HistoryState, 6> kHistoryStates{HistoryState::queued,    HistoryState::running,
                                                            HistoryState::done,      HistoryState::failed,
                                                            HistoryState::cancelled, HistoryState::interrupted};

std::string_view state_name(HistoryState state);
std::optional<HistoryState> state_from_name(std::string_view name);

// The changes an entry may make. A finished download stays as it is; one
// that failed, was cancelled or was interrupted may be queued again (to
// resume it); a queued one may end without ever running.
bool can_change(HistoryState from, HistoryState to);
// The states from which `to` may be reached, as ",a,b," (the form the store
// matches a row's state against).
std::string states_that_reach(HistoryState to);

struct HistoryEntry {
  std::int64_t id = 0;
  std::optional<std::string> job_id;  // the latest job's identifier
  std::string link;
  std::string quality;
  std::string options;  // JSON object text
  std::optional<std::string> title;
  HistoryState state = HistoryState::queued;
  std::optional<std::string> file_path;
  std::optional<std::int64_t> size_bytes;
  std::optional<std::int64_t> downloaded_bytes;
  std::optional<std::int64_t> total_bytes;
  std::optional<std::string> error;
  std::optional<std::string> error_code;
  std::int64_t created_ms = 0;
  std::optional<std::int64_t> started_ms;
  std::optional<std::int64_t> ended_ms;
  std::optional<std::int64_t> queue_position;  // 1-based, queued entries only
};

struct HistoryPage {
  std::vector<HistoryEntry> entries;
  std::int64_t total = 0;  // entries that match, all pages together
  std::optional<std::string> warning;
};

// {"entries":[...],"total":N,"warning":null|"..."}, compact, keys in order.
std::string encode(const HistoryPage& page);

}  // namespace tovira

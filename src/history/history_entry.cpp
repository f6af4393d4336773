/*
 * Names the history states, decides which state changes are allowed, and writes a page of entries
 * as JSON. state_name indexes a table laid out in enum order, state_from_name searches that table,
 * and states_that_reach builds a comma-wrapped list from can_change. encode writes every entry
 * field in a fixed order, with absent optional values written as null.
 */
#include "history/history_entry.hpp"

#include "core/json.hpp"

namespace tovira {
namespace {

// Indexed by the enum's value, so this order must match HistoryState's.
constexpr std::array<std::string_view, 6> kNames{"queued", "running", "done", "failed", "cancelled", "interrupted"};

void optional_text(JsonWriter& json, const std::optional<std::string>& text) {
  if (text) {
    json.string(*text);
  } else {
    json.null();
  }
}

void optional_number(JsonWriter& json, std::optional<std::int64_t> number) {
  if (number) {
    json.number(*number);
  } else {
    json.null();
  }
}

// The options are the program's own JSON, but the file is the user's: what
// is not an object there is written as an empty one, never passed on.
void options_object(JsonWriter& json, const std::string& text) {
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_object()) {
    json.value(parsed);
  } else {
    // Any parsed value that is not an object becomes {}.
    json.begin_object().end_object();
  }
}

}  // namespace

std::string_view state_name(HistoryState state) { return kNames[static_cast<std::size_t>(state)]; }

std::optional<HistoryState> state_from_name(std::string_view name) {
  for (HistoryState state : kHistoryStates) {
    if (state_name(state) == name) return state;
  }
  return std::nullopt;
}

bool can_change(HistoryState from, HistoryState to) {
  using enum HistoryState;
  // Every state has a case, so each returns; the final return false is reached only for a value
  // outside the enum.
  switch (to) {
    case queued:
      return from == failed || from == cancelled || from == interrupted;
    case running:
      return from == queued;
    case done:
      return from == running;
    case failed:
    case cancelled:
    case interrupted:
      return from == queued || from == running;
  }
  return false;
}

// With kHistoryStates' order, queued gives ",failed,cancelled,interrupted," and done gives
// ",running,"; every name has a comma on both sides, so a state can be matched as a whole name.
std::string states_that_reach(HistoryState to) {
  std::string list = ",";
  for (HistoryState from : kHistoryStates) {
    if (can_change(from, to)) {
      list += state_name(from);
      list += ',';
    }
  }
  return list;
}

std::string encode(const HistoryPage& page) {
  std::string out;
  // A size guess to spare reallocations; the string still grows past it.
  out.reserve(256 + page.entries.size() * 512);
  JsonWriter json(out);
  json.begin_object().key<"entries">().begin_array();
  for (const auto& entry : page.entries) {
    json.begin_object();
    // The row id goes out as a string, not a number.
    json.key<"id">().string(std::to_string(entry.id));
    json.key<"job_id">();
    optional_text(json, entry.job_id);
    json.key<"link">().string(entry.link);
    json.key<"quality">().string(entry.quality);
    json.key<"options">();
    options_object(json, entry.options);
    json.key<"title">();
    optional_text(json, entry.title);
    json.key<"state">().string(state_name(entry.state));
    json.key<"file_path">();
    optional_text(json, entry.file_path);
    json.key<"size_bytes">();
    optional_number(json, entry.size_bytes);
    json.key<"downloaded_bytes">();
    optional_number(json, entry.downloaded_bytes);
    json.key<"total_bytes">();
    optional_number(json, entry.total_bytes);
    json.key<"error">();
    optional_text(json, entry.error);
    json.key<"error_code">();
    optional_text(json, entry.error_code);
    json.key<"created_ms">().number(entry.created_ms);
    json.key<"started_ms">();
    optional_number(json, entry.started_ms);
    json.key<"ended_ms">();
    optional_number(json, entry.ended_ms);
    json.key<"queue_position">();
    optional_number(json, entry.queue_position);
    json.end_object();
  }
  json.end_array().key<"total">().number(page.total).key<"warning">();
  optional_text(json, page.warning);
  json.end_object();
  return out;
}

}  // namespace tovira

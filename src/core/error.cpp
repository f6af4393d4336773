/*
 * Translates between ErrorCode values and the names sent to the page. kNames lists every code in
 * declaration order, so a code's underlying value is its own index into the table. Two
 * static_asserts make the build fail when an entry is out of place or when the table stops short
 * of preferences_failed. kCodes copies the codes out of the table so that all_error_codes can hand
 * out a span of them.
 */
#include "core/error.hpp"

#include <array>
#include <utility>

namespace tovira {
namespace {

struct Entry {
  ErrorCode code;
  std::string_view name;
};

// In declaration order, so a code is its own index; the unit test holds
// the table to that.
constexpr std::array kNames{
    Entry{ErrorCode::bad_argument, "bad_argument"},
    Entry{ErrorCode::bad_call, "bad_call"},
    Entry{ErrorCode::unknown_command, "unknown_command"},
    Entry{ErrorCode::not_allowed, "not_allowed"},
    Entry{ErrorCode::internal_error, "internal_error"},
    Entry{ErrorCode::connect_timeout, "connect_timeout"},
    Entry{ErrorCode::slow_body, "slow_body"},
    Entry{ErrorCode::too_large, "too_large"},
    Entry{ErrorCode::network_failed, "network_failed"},
    Entry{ErrorCode::http_status, "http_status"},
    Entry{ErrorCode::read_failed, "read_failed"},
    Entry{ErrorCode::checksum_unavailable, "checksum_unavailable"},
    Entry{ErrorCode::checksum_mismatch, "checksum_mismatch"},
    Entry{ErrorCode::unpack_failed, "unpack_failed"},
    Entry{ErrorCode::write_failed, "write_failed"},
    Entry{ErrorCode::ytdlp_missing, "ytdlp_missing"},
    Entry{ErrorCode::no_such_download, "no_such_download"},
    Entry{ErrorCode::folder_failed, "folder_failed"},
    Entry{ErrorCode::start_failed, "start_failed"},
    Entry{ErrorCode::download_failed, "download_failed"},
    Entry{ErrorCode::cancelled, "cancelled"},
    Entry{ErrorCode::ffmpeg_missing, "ffmpeg_missing"},
    Entry{ErrorCode::ffprobe_missing, "ffprobe_missing"},
    Entry{ErrorCode::too_few_inputs, "too_few_inputs"},
    Entry{ErrorCode::input_not_found, "input_not_found"},
    Entry{ErrorCode::input_unreadable, "input_unreadable"},
    Entry{ErrorCode::input_not_video, "input_not_video"},
    Entry{ErrorCode::line_break_in_path, "line_break_in_path"},
    Entry{ErrorCode::output_is_input, "output_is_input"},
    Entry{ErrorCode::copy_mismatch, "copy_mismatch"},
    Entry{ErrorCode::output_unwritable, "output_unwritable"},
    Entry{ErrorCode::no_such_studio_job, "no_such_studio_job"},
    Entry{ErrorCode::studio_failed, "studio_failed"},
    Entry{ErrorCode::open_failed, "open_failed"},
    Entry{ErrorCode::reveal_failed, "reveal_failed"},
    Entry{ErrorCode::preferences_failed, "preferences_failed"},
};

// Fails at the first entry whose code differs from its position, for example two entries swapped.
constexpr bool in_declaration_order() {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (std::to_underlying(kNames[i].code) != i) return false;
  }
  return true;
}
static_assert(in_declaration_order(), "kNames must list every code in declaration order");
// The order check alone would pass a table cut short; this ties the table's length to
// preferences_failed.
static_assert(std::to_underlying(ErrorCode::preferences_failed) + 1 == kNames.size(), "a code has no name");

// Built at compile time, so the span that all_error_codes returns points at static storage and
// stays valid for the program's life.
constexpr auto kCodes = [] {
  std::array<ErrorCode, kNames.size()> codes{};
  for (std::size_t i = 0; i < kNames.size(); ++i) codes[i] = kNames[i].code;
  return codes;
}();

}  // namespace

std::string_view error_code_name(ErrorCode code) {
  const auto index = std::to_underlying(code);
  // A value beyond the table, such as a code cast from 200, is named "internal_error" instead of
  // reading past the end.
  return index < kNames.size() ? kNames[index].name : std::string_view("internal_error");
}

std::span<const ErrorCode> all_error_codes() { return kCodes; }

std::optional<ErrorCode> error_code_from_name(std::string_view name) {
  // A linear scan with an exact, case-sensitive match; an unknown name gives nullopt.
  for (const auto& entry : kNames) {
    if (entry.name == name) return entry.code;
  }
  return std::nullopt;
}

}  // namespace tovira

// A failure as it crosses to the page: a stable machine code beside the text
// the user may read. The page chooses what to say by the code alone; the
// text is for people and logs and may change wording, the code may not.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovira {

enum class ErrorCode : std::uint8_t {
  // The bridge and its calls.
  bad_argument,
  bad_call,
  unknown_command,
  not_allowed,
  internal_error,
  // Fetching a tool.
  connect_timeout,
  slow_body,
  too_large,
  network_failed,
  http_status,
  read_failed,
  checksum_unavailable,
  checksum_mismatch,
  unpack_failed,
  write_failed,
  // Downloads.
  ytdlp_missing,
  no_such_download,
  folder_failed,
  start_failed,
  download_failed,
  cancelled,
  // Media studio.
  ffmpeg_missing,
  ffprobe_missing,
  too_few_inputs,
  input_not_found,
  input_unreadable,
  input_not_video,
  line_break_in_path,
  output_is_input,
  copy_mismatch,
  output_unwritable,
  no_such_studio_job,
  studio_failed,
  // The library, the desktop and the page's choices.
  open_failed,
  reveal_failed,
  preferences_failed,
};

// The name sent to the page ("connect_timeout").
std::string_view error_code_name(ErrorCode code);
// Every code, in declaration order.
std::span<const ErrorCode> all_error_codes();
std::optional<ErrorCode> error_code_from_name(std::string_view name);

struct Error {
  ErrorCode code;
  std::string text;
};

template <typename Value>
using Result = std::expected<Value, Error>;

inline std::unexpected<Error> fail(ErrorCode code, std::string text) {
  return std::unexpected(Error{code, std::move(text)});
}

}  // namespace tovira

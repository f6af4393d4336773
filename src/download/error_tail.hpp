// The reason a yt-dlp run failed, from its standard error: the last
// "ERROR:" line without that prefix, kept to a bounded length so that any
// amount of output costs the same memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovira {

inline constexpr std::size_t kMaxReasonBytes = 1000;

class ErrorTail {
 public:
  // One line of standard error, valid UTF-8, without its line end.
  void on_line(std::string_view line);
  const std::optional<std::string>& reason() const { return reason_; }

 private:
  std::optional<std::string> reason_;
};

// The reason in an "ERROR: ..." line (trimmed, cut to kMaxReasonBytes at a
// character boundary), or nothing for any other line.
std::optional<std::string> error_reason(std::string_view line);

}  // namespace tovira

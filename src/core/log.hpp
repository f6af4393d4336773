// The program's diagnostic log: what went wrong out of the user's sight (a
// swallowed exception, a child that could not start). Four levels; the
// environment variable TOVIRA_LOG (error, warning, info, debug) chooses how
// much is written, warning when unset. Lines go to standard error unless a
// front end installs its own sink (the desktop program hands them to
// GLib's structured log). Never standard output: tovira-cli speaks its
// protocol there.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace tovira {

enum class LogLevel { error, warning, info, debug };

// "error", "warning", "info", "debug".
std::string_view log_level_name(LogLevel level);
// The level a TOVIRA_LOG value names (case does not matter); warning for
// anything else, unset included.
LogLevel parse_log_level(const char* value);
// Whether messages of `level` are written (TOVIRA_LOG, read once).
bool log_enabled(LogLevel level);

using LogSink = std::function<void(LogLevel level, std::string_view message)>;
// Replaces where messages go (standard error by default); call at start,
// before other threads log. An empty sink restores standard error.
void set_log_sink(LogSink sink);

void log_message(LogLevel level, std::string_view message);

template <typename... Args>
void log(LogLevel level, fmt::format_string<Args...> format, Args&&... args) {
  if (!log_enabled(level)) return;
  try {
    log_message(level, fmt::format(format, std::forward<Args>(args)...));
  } catch (...) {  // NOLINT: the log itself must never throw; nothing is left to tell
  }
}

// Inside a catch block: what the exception in flight says (what() of a
// std::exception, else "unknown exception").
std::string current_exception_text();

}  // namespace tovira

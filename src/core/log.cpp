/*
 * Writes diagnostic messages through one process-wide state that holds a mutex and an optional
 * sink. log_message first checks the level against a threshold read once from TOVIRA_LOG. It then
 * takes the lock and hands the message to the installed sink, or writes one line to file
 * descriptor 2. Anything the sink or the write throws is swallowed.
 */
#include "core/log.hpp"

#include <cstdlib>
#include <exception>
#include <mutex>

#include "core/ascii.hpp"
#include "platform/platform.hpp"

namespace tovira {
namespace {

struct LogState {
  std::mutex mutex;
  LogSink sink;
};

LogState& state() {
  // A function-local static is built on first use, and C++ makes that initialisation thread-safe,
  // so logging works even before main.
  static LogState instance;
  return instance;
}

void write_to_standard_error(LogLevel level, std::string_view message) {
  // One write per line, so that lines of different threads never mix.
  std::string line = fmt::format("tovira: {}: {}\n", log_level_name(level), message);
  (void)platform::write_all(2, line);
}

}  // namespace

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::error:
      return "error";
    case LogLevel::warning:
      return "warning";
    case LogLevel::info:
      return "info";
    case LogLevel::debug:
      return "debug";
  }
  // Reached only for a value outside the four enumerators, which then reads as "warning".
  return "warning";
}

LogLevel parse_log_level(const char* value) {
  if (value == nullptr) return LogLevel::warning;
  const std::string wanted = ascii_lower(std::string_view(value));
  for (LogLevel level : {LogLevel::error, LogLevel::warning, LogLevel::info, LogLevel::debug}) {
    if (wanted == log_level_name(level)) return level;
  }
  return LogLevel::warning;
}

bool log_enabled(LogLevel level) {
  // Enumerators rise from error to debug, so with threshold info the levels error, warning and
  // info pass while debug is dropped; later changes to the environment are ignored.
  static const LogLevel threshold = parse_log_level(std::getenv("TOVIRA_LOG"));
  return level <= threshold;
}

void set_log_sink(LogSink sink) {
  std::lock_guard lock(state().mutex);
  state().sink = std::move(sink);
}

void log_message(LogLevel level, std::string_view message) {
  if (!log_enabled(level)) return;
  // The lock also serialises the sink, so a sink is never called from two threads at once.
  std::lock_guard lock(state().mutex);
  try {
    if (state().sink) {
      state().sink(level, message);
    } else {
      write_to_standard_error(level, message);
    }
  } catch (...) {  // NOLINT: the log itself must never throw; nothing is left to tell
  }
}

std::string current_exception_text() {
  try {
    // With no exception in flight the pointer is null and the result is "no exception".
    if (auto error = std::current_exception()) std::rethrow_exception(error);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
  return "no exception";
}

}  // namespace tovira

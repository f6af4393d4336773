#include "core/background.hpp"

#include <cerrno>
#include <system_error>
#include <thread>

#include "core/log.hpp"
#include "platform/platform.hpp"

namespace tovira {

std::expected<void, std::string> run_in_background(const AppHandle& app, std::function<void()> work) {
  try {
    std::thread([activity = app.begin_activity(), work = std::move(work)]() mutable {
      try {
        work();
      } catch (...) {
        // A job must never take the process down; its own code reports
        // failures, so this is a fault of ours and goes to the log.
        log(LogLevel::error, "background work ended by an exception: {}", current_exception_text());
      }
    }).detach();
  } catch (const std::system_error& error) {
    log(LogLevel::error, "no thread for background work: {}", error.what());
    return std::unexpected(platform::os_error_text(error.code().value() ? error.code().value() : EAGAIN));
  }
  return {};
}

}  // namespace tovira

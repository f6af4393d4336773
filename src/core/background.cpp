#include "core/background.hpp"

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/platform.hpp"

namespace tovira {

std::expected<void, std::string> run_in_background(const AppHandle& app, std::function<void()> work) {
  try {
    std::thread([activity = app.begin_activity(), work = std::move(work)]() mutable {
      try {
        work();
      } catch (...) {
        // A job must never take the process down; its own code reports failures.
      }
    }).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(platform::os_error_text(error.code().value() ? error.code().value() : EAGAIN));
  }
  return {};
}

}  // namespace tovira

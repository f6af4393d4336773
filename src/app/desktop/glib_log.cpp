#include "app/desktop/glib_log.hpp"

#include <glib.h>

#include <string>

#include "core/log.hpp"
#include "platform/platform.hpp"

namespace tovira::desktop {
namespace {

constexpr const char* kDomain = "Tovira";

GLogLevelFlags glib_level(LogLevel level) {
  switch (level) {
    case LogLevel::error:
      // G_LOG_LEVEL_ERROR would end the process.
      return G_LOG_LEVEL_CRITICAL;
    case LogLevel::warning:
      return G_LOG_LEVEL_WARNING;
    case LogLevel::info:
      return G_LOG_LEVEL_INFO;
    case LogLevel::debug:
      return G_LOG_LEVEL_DEBUG;
  }
  return G_LOG_LEVEL_WARNING;
}

}  // namespace

void install_glib_log() {
  // GLib's writer shows info and debug only for the domains that
  // G_MESSAGES_DEBUG names; TOVIRA_LOG asking for them names ours (for this
  // process only: the programs it starts do not inherit it).
  if (log_enabled(LogLevel::info) && g_getenv("G_MESSAGES_DEBUG") == nullptr) {
    platform::set_own_environment("G_MESSAGES_DEBUG", kDomain);
  }
  set_log_sink([](LogLevel level, std::string_view message) {
    const std::string text(message);
    const GLogField fields[] = {
        {"GLIB_DOMAIN", kDomain, -1},
        {"MESSAGE", text.c_str(), -1},
    };
    g_log_structured_array(glib_level(level), fields, G_N_ELEMENTS(fields));
  });
}

}  // namespace tovira::desktop

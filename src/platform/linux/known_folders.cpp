// XDG folders stand in for the Windows known folders.
//
// The home folder and the XDG base folders are read here rather than through
// g_get_home_dir and g_get_user_data_dir / g_get_user_config_dir, because
// their required behaviour differs: when no home folder can be determined,
// GLib answers "/" (and warns), while the callers need "cannot be
// determined" to take their fallbacks; and GLib takes a relative XDG value
// as it stands, which the XDG rules say to ignore. The Downloads folder is
// GLib's, so it agrees with every other program on this desktop.
#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace tovira::platform {
namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* fallback) {
  if (auto path = env_path(variable)) return path;
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / fallback;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (auto home = env_path("HOME")) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] == '/') {
    return std::filesystem::path(result->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> local_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> downloads_dir() {
  auto home = home_dir();
  if (!home) return std::nullopt;
  // XDG_DOWNLOAD_DIR of user-dirs.dirs; null when none is configured.
  if (const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    return std::filesystem::path(configured);
  }
  return *home / "Downloads";
}

std::optional<std::filesystem::path> runtime_dir() {
  // GLib's own runtime folder falls back to the cache folder, which outlives
  // the session; the temporary folder (TMPDIR or /tmp) does not.
  if (auto runtime = env_path("XDG_RUNTIME_DIR")) return runtime;
  return std::filesystem::path(g_get_tmp_dir());
}

}  // namespace tovira::platform

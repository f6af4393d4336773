// XDG folders stand in for the Windows known folders.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace tovira::platform {
namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  // The XDG rules ignore relative values.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* fallback) {
  if (auto path = env_path(variable)) return path;
  auto home = profile_dir();
  if (!home) return std::nullopt;
  return *home / fallback;
}

// user-dirs.dirs holds shell-style lines: XDG_DOWNLOAD_DIR="$HOME/Downloads".
std::optional<std::filesystem::path> configured_download_dir(const std::filesystem::path& home) {
  auto config = roaming_data_dir();
  if (!config) return std::nullopt;
  std::ifstream file(*config / "user-dirs.dirs");
  std::string line;
  std::optional<std::filesystem::path> found;
  while (std::getline(file, line)) {
    std::string_view view(line);
    while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    if (!view.starts_with(key)) continue;
    view.remove_prefix(key.size());
    if (view.size() < 2 || view.front() != '"') continue;
    view.remove_prefix(1);
    auto close = view.find('"');
    if (close == std::string_view::npos) continue;
    view = view.substr(0, close);
    std::string value;
    for (std::size_t i = 0; i < view.size(); ++i) {
      if (view[i] == '\\' && i + 1 < view.size()) ++i;
      value.push_back(view[i]);
    }
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      std::string rest = value.substr(5);
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      found = rest.empty() ? home : home / rest;
    } else if (!value.empty() && value.front() == '/') {
      found = std::filesystem::path(value);
    }
  }
  return found;
}

}  // namespace

std::optional<std::filesystem::path> profile_dir() {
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

std::optional<std::filesystem::path> roaming_data_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> downloads_dir() {
  auto home = profile_dir();
  if (!home) return std::nullopt;
  if (auto configured = configured_download_dir(*home)) return configured;
  return *home / "Downloads";
}

}  // namespace tovira::platform

#include "app/preferences.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/platform.hpp"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// Commands of the desktop program run on worker threads: two saves at once
// would otherwise each keep only their own choice.
std::mutex preferences_mutex;

std::expected<fs::path, std::string> preferences_file() {
  auto config = platform::user_config_dir();
  if (!config) return std::unexpected(std::string("no configuration folder for this user"));
  return *config / "Tovira" / "preferences.json";
}

Json read_preferences(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  Json kept = Json::object();
  if (!in) return kept;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Json stored = Json::parse(text, nullptr, false);
  if (!stored.is_object()) return kept;
  for (auto& [name, value] : stored.items()) {
    if (value.is_string()) kept[name] = value;
  }
  return kept;
}

}  // namespace

Json load_preferences() {
  auto file = preferences_file();
  if (!file) return Json::object();
  std::lock_guard lock(preferences_mutex);
  return read_preferences(*file);
}

std::expected<void, std::string> save_preference(std::string_view name, std::string_view value) {
  auto file = preferences_file();
  if (!file) return std::unexpected(file.error());
  std::lock_guard lock(preferences_mutex);

  Json stored = read_preferences(*file);
  stored[std::string(name)] = std::string(value);

  std::error_code error;
  fs::create_directories(file->parent_path(), error);
  if (error) return std::unexpected(platform::os_error_text(error.value()));
  return platform::write_file_atomically(*file, to_compact(stored) + "\n",
                                         fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace tovira

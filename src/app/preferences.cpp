#include "app/preferences.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>

#include "platform/platform.hpp"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// Commands of the desktop program run on worker threads: two saves at once
// would otherwise each keep only their own choice.
std::mutex preferences_mutex;

std::expected<fs::path, std::string> preferences_file() {
  auto config = platform::roaming_data_dir();
  if (!config) return std::unexpected(std::string("no configuration folder for this user"));
  return *config / "Tovira" / "preferences.json";
}

Json read_preferences(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Json::object();
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Json stored = Json::parse(text, nullptr, false);
  Json kept = Json::object();
  if (!stored.is_object()) return kept;
  for (auto& [name, value] : stored.items()) {
    if (value.is_string()) kept[name] = value;
  }
  return kept;
}

std::unexpected<std::string> os_failure(int error_number) {
  return std::unexpected(platform::os_error_text(error_number != 0 ? error_number : EIO));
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
  if (error) return os_failure(error.value());
  // A name of its own per save: a second instance of the program may be
  // saving into the same folder.
  std::random_device random;
  const std::uint64_t tag = (static_cast<std::uint64_t>(random()) << 32) | random();
  fs::path temporary = file->parent_path() / fmt::format(".preferences-{:016x}.tmp", tag);
  {
    errno = 0;
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << to_compact(stored) << '\n';
    out.close();
    if (!out) {
      int saved = errno;
      fs::remove(temporary, error);
      return os_failure(saved);
    }
  }
  fs::rename(temporary, *file, error);
  if (error) {
    int saved = error.value();
    fs::remove(temporary, error);
    return os_failure(saved);
  }
  return {};
}

}  // namespace tovira

/*
 * Names temporary files with a base, the making process's id and an underscore, and reads that id
 * back out of a name. The sweep uses it to remove the regular files of a folder whose owning
 * process no longer exists.
 */
#include "studio/leftovers.hpp"

#include <charconv>
#include <system_error>

#include "platform/platform.hpp"

namespace tovira {

std::string owned_name_prefix(std::string_view base) {
  return std::string(base) + std::to_string(platform::current_process_id()) + "_";
}

std::optional<long> owner_of_name(std::string_view file_name, std::string_view base) {
  if (!file_name.starts_with(base)) return std::nullopt;
  std::string_view rest = file_name.substr(base.size());
  long pid = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  // With base ".tovira-part-", the name ".tovira-part-4211_clip.mp4" gives 4211; no digits, an id
  // of zero or below, or digits with nothing after them give nothing.
  if (error != std::errc() || end == rest.data() || pid <= 0) return std::nullopt;
  if (end == rest.data() + rest.size() || *end != '_') return std::nullopt;
  return pid;
}

void sweep_leftovers(const std::filesystem::path& folder, std::string_view base) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  const long self = platform::current_process_id();
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    auto pid = owner_of_name(it->path().filename().native(), base);
    // This process's own files and those of a process that still exists are left alone.
    if (!pid || *pid == self || platform::process_exists(static_cast<pid_t>(*pid))) continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored)) std::filesystem::remove(it->path(), ignored);
  }
}

}  // namespace tovira

// Where programs are kept and found, and which yt-dlp build runs here.
#include <glib.h>

#include <memory>

#include "platform/platform.hpp"

namespace tovira::platform {

std::string tool_file_name(std::string_view tool) { return std::string(tool); }

std::optional<std::filesystem::path> find_in_path(std::string_view file_name) {
  if (file_name.empty() || file_name.find('/') != std::string_view::npos) return std::nullopt;
  // In-process, no child: GLib walks PATH (an empty entry is the current
  // folder) and answers an absolute path to the first executable file.
  std::unique_ptr<char, decltype(&g_free)> found(g_find_program_in_path(std::string(file_name).c_str()), &g_free);
  if (!found) return std::nullopt;
  return std::filesystem::path(found.get());
}

std::string_view ytdlp_release_asset() {
#if defined(__x86_64__)
  return "yt-dlp_linux";
#elif defined(__aarch64__)
  return "yt-dlp_linux_aarch64";
#else
#error "No yt-dlp release asset is known for this processor"
#endif
}

}  // namespace tovira::platform

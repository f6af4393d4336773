// Where programs are kept and found, and which yt-dlp build runs here.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/platform.hpp"

namespace tovira::platform {

std::string tool_file_name(std::string_view tool) { return std::string(tool); }

// Our own search rather than g_find_program_in_path, for one required
// behaviour: with PATH unset GLib searches "/bin:/usr/bin:." and so would run
// a tool found in whatever folder the program was started from; here an
// unset PATH means the system folders only. Otherwise the same: in-process,
// entries in order (an empty one is the current folder), the first
// executable regular file, as an absolute path.
std::optional<std::filesystem::path> find_in_path(std::string_view file_name) {
  if (file_name.empty() || file_name.find('/') != std::string_view::npos) return std::nullopt;
  const char* env = std::getenv("PATH");
  std::string_view rest = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    std::filesystem::path candidate = dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir);
    candidate /= file_name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      std::error_code ec;
      auto absolute = std::filesystem::absolute(candidate, ec);
      return ec ? candidate : absolute;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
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

std::string_view deno_release_asset() {
#if defined(__x86_64__)
  return "deno-x86_64-unknown-linux-gnu.zip";
#elif defined(__aarch64__)
  return "deno-aarch64-unknown-linux-gnu.zip";
#else
#error "No deno release asset is known for this processor"
#endif
}

}  // namespace tovira::platform

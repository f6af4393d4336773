#include "tools/tools.hpp"

#include "platform/platform.hpp"

namespace tovira {

std::filesystem::path tools_dir() {
  auto base = platform::local_data_dir();
  if (!base) base = platform::user_config_dir();
  if (!base) base = platform::home_dir();
  std::filesystem::path dir = base.value_or(".") / "Tovira" / "bin";
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  return dir;
}

std::optional<std::filesystem::path> find_tool(std::string_view name) {
  std::string file_name = platform::tool_file_name(name);
  std::filesystem::path candidate = tools_dir() / file_name;
  // Anything there counts, whatever its type; a dangling link does not.
  std::error_code ignored;
  if (std::filesystem::exists(candidate, ignored)) return candidate;
  return platform::find_in_path(file_name);
}

Json to_json(const ToolStatus& status) {
  Json out = Json::object();
  out["ytdlp_ready"] = status.ytdlp_ready;
  out["ytdlp_path"] = status.ytdlp_path;
  out["ffmpeg_ready"] = status.ffmpeg_ready;
  out["ffmpeg_path"] = status.ffmpeg_path;
  return out;
}

ToolStatus check_binaries() {
  ToolStatus status;
  if (auto ytdlp = find_tool("yt-dlp")) {
    status.ytdlp_ready = true;
    status.ytdlp_path = platform::path_to_utf8(*ytdlp);
  }
  if (auto ffmpeg = find_tool("ffmpeg")) {
    status.ffmpeg_ready = true;
    status.ffmpeg_path = platform::path_to_utf8(*ffmpeg);
  }
  return status;
}

}  // namespace tovira

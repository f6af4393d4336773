/*
 * Locates the outside programs and reports their state. locate_tool looks first in the per-user
 * tools folder, which tools_dir creates on each call, and then on the search path; find_tool and
 * locate_ffprobe build on it. check_binaries runs these lookups for yt-dlp, ffmpeg, ffprobe and a
 * JavaScript runtime, asks yt-dlp for its version through tool_version, and fills a ToolStatus
 * that to_json turns into an object with one key per field.
 */
#include "tools/tools.hpp"

#include "platform/platform.hpp"
#include "tools/js_runtime.hpp"
#include "tools/tool_version.hpp"

namespace tovira {

std::filesystem::path program_data_dir() {
  auto base = platform::local_data_dir();
  if (!base) base = platform::user_config_dir();
  if (!base) base = platform::home_dir();
  // Each fallback is tried only when the one before gave nothing. If none gives a folder, the
  // result is relative to the working directory: "./Tovira".
  return base.value_or(".") / "Tovira";
}

std::filesystem::path tools_dir() {
  std::filesystem::path dir = program_data_dir() / "bin";
  std::error_code ignored;
  // A failure to create the folder is ignored; the path is returned anyway, and lookups in it then
  // find nothing.
  std::filesystem::create_directories(dir, ignored);
  return dir;
}

std::optional<FoundTool> locate_tool(std::string_view name) {
  std::string file_name = platform::tool_file_name(name);
  std::filesystem::path candidate = tools_dir() / file_name;
  // Anything there counts, whatever its type; a dangling link does not.
  std::error_code ignored;
  if (std::filesystem::exists(candidate, ignored)) return FoundTool{candidate, ToolSource::tools_dir};
  if (auto found = platform::find_in_path(file_name)) return FoundTool{*found, ToolSource::search_path};
  return std::nullopt;
}

std::optional<std::filesystem::path> find_tool(std::string_view name) {
  auto found = locate_tool(name);
  if (!found) return std::nullopt;
  return found->path;
}

std::optional<std::filesystem::path> locate_ffprobe(const std::filesystem::path& ffmpeg) {
  // The two come together: beside the ffmpeg found, or beside the program
  // that it links to.
  std::error_code ec;
  // canonical resolves links. If it fails, it sets ec and returns an empty path whose parent is
  // empty, and the folder.empty() check skips that case. Example: /usr/bin/ffmpeg linking to
  // /opt/ff/ffmpeg checks /usr/bin first, then /opt/ff.
  for (const auto& folder : {ffmpeg.parent_path(), std::filesystem::canonical(ffmpeg, ec).parent_path()}) {
    auto beside = folder / platform::tool_file_name("ffprobe");
    std::error_code missing;
    if (!folder.empty() && std::filesystem::is_regular_file(beside, missing)) return beside;
  }
  // When no ffprobe sits beside ffmpeg, falls back to the tools folder and then the search path,
  // as for any tool.
  return find_tool("ffprobe");
}

std::string_view source_name(ToolSource source) { return source == ToolSource::tools_dir ? "tools_dir" : "path"; }

Json to_json(const ToolStatus& status) {
  // An absent optional text becomes JSON null rather than an empty string.
  auto optional_text = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
  Json out = Json::object();
  out["ytdlp_ready"] = status.ytdlp_ready;
  out["ytdlp_path"] = status.ytdlp_path;
  out["ffmpeg_ready"] = status.ffmpeg_ready;
  out["ffmpeg_path"] = status.ffmpeg_path;
  out["ytdlp_version"] = optional_text(status.ytdlp_version);
  out["ytdlp_source"] = status.ytdlp_source;
  out["ffmpeg_source"] = status.ffmpeg_source;
  out["ffmpeg_install"] = optional_text(status.ffmpeg_install);
  out["js_ready"] = status.js_ready;
  out["js_name"] = status.js_name;
  out["js_path"] = status.js_path;
  out["js_version"] = status.js_version;
  out["js_source"] = status.js_source;
  out["tools_dir"] = status.tools_dir;
  out["ffprobe_ready"] = status.ffprobe_ready;
  out["ffprobe_path"] = status.ffprobe_path;
  return out;
}

ToolStatus check_binaries() {
  ToolStatus status;
  // ytdlp_version stays nullopt when the program exists but gives no usable answer.
  if (auto ytdlp = locate_tool("yt-dlp")) {
    status.ytdlp_ready = true;
    status.ytdlp_path = platform::path_to_utf8(ytdlp->path);
    status.ytdlp_source = source_name(ytdlp->source);
    status.ytdlp_version = tool_version(VersionedTool::ytdlp, ytdlp->path);
  }
  std::optional<std::filesystem::path> ffprobe;
  if (auto ffmpeg = locate_tool("ffmpeg")) {
    status.ffmpeg_ready = true;
    status.ffmpeg_path = platform::path_to_utf8(ffmpeg->path);
    status.ffmpeg_source = source_name(ffmpeg->source);
    ffprobe = locate_ffprobe(ffmpeg->path);
  } else {
    // Without ffmpeg, ffprobe is still looked up, so ffprobe_ready can be true while ffmpeg_ready
    // is false.
    ffprobe = find_tool("ffprobe");
  }
  if (ffprobe) {
    status.ffprobe_ready = true;
    status.ffprobe_path = platform::path_to_utf8(*ffprobe);
  }
  // The system's ffmpeg package brings ffprobe too.
  if (!status.ffmpeg_ready || !status.ffprobe_ready) {
    status.ffmpeg_install = platform::package_install_command("ffmpeg");
  }
  if (auto runtime = find_js_runtime()) {
    status.js_ready = true;
    status.js_name = runtime->name;
    status.js_path = platform::path_to_utf8(runtime->path);
    status.js_version = runtime->version;
    status.js_source = source_name(runtime->source);
  }
  status.tools_dir = platform::path_to_utf8(tools_dir());
  return status;
}

}  // namespace tovira

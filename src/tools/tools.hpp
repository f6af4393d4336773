// Where the outside tools are kept and how they are found: the per-user
// tools folder first, then the search path. Nothing is cached.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tovira {

// The program's per-user data folder ("Tovira" in the local application
// data folder), the parent of the tools folder; not created here.
std::filesystem::path program_data_dir();

// The per-user tools folder; created (with parents) on every call.
std::filesystem::path tools_dir();

enum class ToolSource { tools_dir, search_path };

struct FoundTool {
  std::filesystem::path path;
  ToolSource source;
};

// The tools folder entry of that name if anything exists there (links
// followed), else the first executable on the search path.
std::optional<FoundTool> locate_tool(std::string_view name);
std::optional<std::filesystem::path> find_tool(std::string_view name);

// The ffprobe that goes with `ffmpeg`, as the studio uses it: the one beside
// it (or beside the program it links to), else the usual lookup.
std::optional<std::filesystem::path> locate_ffprobe(const std::filesystem::path& ffmpeg);

// "tools_dir" or "path".
std::string_view source_name(ToolSource source);

// What check_binaries reports: the four readiness fields first, as the page
// has always read them, then what the status bar's tooltips tell.
struct ToolStatus {
  bool ytdlp_ready = false;
  std::string ytdlp_path;
  bool ffmpeg_ready = false;
  std::string ffmpeg_path;
  std::optional<std::string> ytdlp_version;  // null when it did not say
  std::string ytdlp_source;                  // "tools_dir", "path", or "" when not found
  std::string ffmpeg_source;
  std::optional<std::string> ffmpeg_install;  // how this system installs ffmpeg, when it or ffprobe is missing
  bool js_ready = false;                      // a JavaScript runtime that yt-dlp can use
  std::string js_name;                        // "deno" or "node"
  std::string js_path;
  std::string js_version;
  std::string js_source;
  std::string tools_dir;  // where fetched tools go
  // Added later, so after the rest: the studio needs ffprobe too, and finds
  // it with locate_ffprobe (or, without ffmpeg, as any tool).
  bool ffprobe_ready = false;
  std::string ffprobe_path;
};
Json to_json(const ToolStatus& status);

ToolStatus check_binaries();

}  // namespace tovira

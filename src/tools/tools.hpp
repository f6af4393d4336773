// Where the outside tools are kept and how they are found: the per-user
// tools folder first, then the search path. Nothing is cached.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tovira {

// The per-user tools folder; created (with parents) on every call.
std::filesystem::path tools_dir();

// The tools folder entry of that name if anything exists there (links
// followed), else the first executable on the search path.
std::optional<std::filesystem::path> find_tool(std::string_view name);

struct ToolStatus {
  bool ytdlp_ready = false;
  std::string ytdlp_path;
  bool ffmpeg_ready = false;
  std::string ffmpeg_path;
};
Json to_json(const ToolStatus& status);

ToolStatus check_binaries();

}  // namespace tovira

// The JavaScript runtime that yt-dlp runs YouTube's player scripts in: deno
// (the one yt-dlp enables by default) or node, in a version yt-dlp accepts.
// Every download job names the runtime to yt-dlp, so that one kept in the
// tools folder is used although it is not on the search path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tools.hpp"

namespace tovira {

inline constexpr std::string_view kMinimumDeno = "2.3.0";
inline constexpr std::string_view kMinimumNode = "22";
// The first yt-dlp release that runs an outside runtime and knows the option
// that names it; older ones refuse the option and need no runtime.
inline constexpr std::string_view kFirstYtdlpWithJsRuntimes = "2025.11.12";

struct JsRuntime {
  std::string name;  // "deno" or "node", as yt-dlp names them
  std::filesystem::path path;
  std::string version;
  ToolSource source;
};

// deno in the tools folder, then deno on the search path, then node on the
// search path; each only in a version that yt-dlp accepts.
std::optional<JsRuntime> find_js_runtime();

// The arguments that give `ytdlp` the runtime to use ("--js-runtimes",
// "deno:/path"); none when there is no runtime or that yt-dlp predates them.
std::vector<std::string> js_runtime_arguments(const std::filesystem::path& ytdlp);

}  // namespace tovira

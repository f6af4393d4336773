/*
 * Picks a JavaScript runtime for yt-dlp by trying candidates in a fixed order and keeping the
 * first whose reported version reaches its minimum, then turns that choice into yt-dlp arguments.
 * A deno that is too old, or whose version cannot be read, falls through to the next candidate.
 */
#include "tools/js_runtime.hpp"

#include <fmt/format.h>

#include "platform/platform.hpp"
#include "tools/tool_version.hpp"

namespace tovira {
namespace {

std::optional<JsRuntime> usable(std::string_view name, VersionedTool tool, std::string_view minimum,
                                std::filesystem::path path, ToolSource source) {
  auto version = tool_version(tool, path);
  if (!version || !version_at_least(*version, minimum)) return std::nullopt;
  return JsRuntime{std::string(name), std::move(path), std::move(*version), source};
}

}  // namespace

std::optional<JsRuntime> find_js_runtime() {
  const std::string deno = platform::tool_file_name("deno");
  std::error_code error;
  if (auto in_tools = tools_dir() / deno; std::filesystem::exists(in_tools, error)) {
    if (auto found = usable("deno", VersionedTool::deno, kMinimumDeno, in_tools, ToolSource::tools_dir)) return found;
  }
  if (auto on_path = platform::find_in_path(deno)) {
    if (auto found = usable("deno", VersionedTool::deno, kMinimumDeno, *on_path, ToolSource::search_path)) {
      return found;
    }
  }
  // node is the last candidate, so its result is returned directly: an unusable node ends the
  // search with nullopt.
  if (auto node = platform::find_in_path(platform::tool_file_name("node"))) {
    return usable("node", VersionedTool::node, kMinimumNode, *node, ToolSource::search_path);
  }
  return std::nullopt;
}

std::vector<std::string> js_runtime_arguments(const std::filesystem::path& ytdlp) {
  auto version = tool_version(VersionedTool::ytdlp, ytdlp);
  // find_js_runtime is not called when this yt-dlp's version cannot be read or is older than the
  // first release that takes the option.
  if (!version || !version_at_least(*version, kFirstYtdlpWithJsRuntimes)) return {};
  auto runtime = find_js_runtime();
  if (!runtime) return {};
  return {"--js-runtimes", fmt::format("{}:{}", runtime->name, runtime->path.native())};
}

}  // namespace tovira

// The versions that outside tools report about themselves, and comparing
// them. Asking starts the program (with a time limit), so an answer is kept
// for as long as the file at that path stays the same: a check and the jobs
// after it do not start it again, and a tool replaced by a fetch is asked
// afresh.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovira {

// How long a tool may take to say its version.
inline constexpr std::chrono::seconds kVersionQueryLimit{10};

enum class VersionedTool { ytdlp, deno, node };

// "2025.06.30" for yt-dlp, "2.3.1" for deno, "22.3.0" for node; nullopt when
// the program does not run, takes too long or answers something else.
std::optional<std::string> tool_version(VersionedTool tool, const std::filesystem::path& program);

// The version as it appears in a tool's answer to its version option.
std::optional<std::string> parse_version(VersionedTool tool, std::string_view output);

// Compares dotted numeric versions component by component ("2.10" is after
// "2.9"; a missing component counts as 0). False when either is not such a
// version.
bool version_at_least(std::string_view version, std::string_view minimum);

}  // namespace tovira

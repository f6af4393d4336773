/*
 * Reads the final file paths that yt-dlp prints into a job's file, one JSON string per line, and
 * checks that a reported path resolves to a regular file within the job's folder.
 * parse_final_paths yields candidate texts, file_inside filters them against the folder, and
 * file_name_of gives the name to show.
 */
#include "download/job_files.hpp"

#include "core/json.hpp"
#include "download/output_text.hpp"
#include "platform/platform.hpp"

namespace tovira {

std::vector<std::string> parse_final_paths(std::string_view text) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line need not end in a newline; text is consumed up to and including each '\n'.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Lines not starting with a quote cannot be a JSON string and are skipped before any parse.
    if (line.empty() || line.front() != '"') continue;
    // A lone surrogate (a name that was not UTF-8) makes the parse fail.
    Json value = Json::parse(line, nullptr, false);
    if (!value.is_string()) continue;
    std::string path = value.get<std::string>();
    if (path.empty() || path.find('\0') != std::string::npos || !is_valid_utf8(path)) continue;
    paths.push_back(std::move(path));
  }
  return paths;
}

std::optional<std::filesystem::path> file_inside(const std::filesystem::path& folder, std::string_view path_text) {
  if (path_text.empty() || path_text.find('\0') != std::string_view::npos) return std::nullopt;
  std::filesystem::path path(path_text);
  if (path.is_relative()) path = folder / path;
  std::error_code ec;
  auto real_folder = std::filesystem::canonical(folder, ec);
  if (ec) return std::nullopt;
  auto real_file = std::filesystem::canonical(path, ec);
  // Both sides are canonical, so links and ".." are resolved before they are compared; a missing
  // file makes canonical fail and is rejected.
  if (ec || !std::filesystem::is_regular_file(real_file, ec)) return std::nullopt;
  // Component by component: "/dl-other/x" is not inside "/dl".
  auto [folder_end, file_at] =
      std::mismatch(real_folder.begin(), real_folder.end(), real_file.begin(), real_file.end());
  // With folder /dl and file /dl/x.mp4, the folder is fully matched and "x.mp4" remains, so it is
  // accepted; a file equal to the folder itself leaves nothing over and is rejected.
  if (folder_end != real_folder.end() || file_at == real_file.end()) return std::nullopt;
  // The path handed back is the one as given (joined with the folder), not its canonical form.
  return path;
}

std::string file_name_of(const std::filesystem::path& path) { return platform::path_to_utf8(path.filename()); }

}  // namespace tovira

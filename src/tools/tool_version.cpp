/*
 * Finds out which version an outside program reports by running it with --version, takes the
 * version out of the first line of its output, and compares dotted versions. tool_version stamps
 * the file by size and last write time and looks its path up in a process-wide, mutex-guarded
 * cache. Only on a miss does it start the program, parse the answer with parse_version, and store
 * the result, provided the stamp did not change in the meantime. version_at_least splits both
 * texts into numeric components and compares them as zero-padded vectors.
 */
#include "tools/tool_version.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <vector>

#include "core/log.hpp"
#include "platform/child_process.hpp"
#include "platform/platform.hpp"

namespace tovira {
namespace {

// A cached answer is reused only while both fields equal the file's current ones, as compared by
// the defaulted operator==.
struct FileStamp {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified;
  bool operator==(const FileStamp&) const = default;
};

// Returns nullopt when either query fails, for example for a missing path, and tool_version then
// gives up before running anything.
std::optional<FileStamp> stamp_of(const std::filesystem::path& path) {
  std::error_code error;
  FileStamp stamp;
  stamp.size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  stamp.modified = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  return stamp;
}

struct Answer {
  FileStamp stamp;
  std::string version;
};

// Only answers are kept: a program that failed once (busy machine, half
// written) is asked again next time.
class VersionCache {
 public:
  std::optional<std::string> find(const std::string& key, const FileStamp& stamp) {
    std::lock_guard lock(mutex_);
    auto it = answers_.find(key);
    // A present key with a different stamp is still a miss, and the next keep overwrites that
    // entry.
    if (it == answers_.end() || !(it->second.stamp == stamp)) return std::nullopt;
    return it->second.version;
  }
  void keep(const std::string& key, const FileStamp& stamp, const std::string& version) {
    std::lock_guard lock(mutex_);
    answers_[key] = {stamp, version};
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
};

VersionCache& cache() {
  static VersionCache instance;
  return instance;
}

// Without a newline, find returns npos and substr keeps the whole text. A trailing carriage return
// from a CRLF line end is dropped.
std::string_view first_line(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  if (text.ends_with('\r')) text.remove_suffix(1);
  return text;
}

std::string_view trim(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Digits and dots, starting and ending with a digit.
bool is_dotted_version(std::string_view text) {
  // The 40-character cap keeps every component short enough to parse. A leading or trailing dot,
  // or ".." (checked below), would leave an empty component.
  if (text.empty() || text.size() > 40 || text.front() == '.' || text.back() == '.') return false;
  return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
         text.find("..") == std::string_view::npos;
}

std::optional<std::vector<unsigned long>> components(std::string_view version) {
  if (!is_dotted_version(version)) return std::nullopt;
  std::vector<unsigned long> out;
  while (!version.empty()) {
    auto dot = version.find('.');
    std::string_view part = version.substr(0, dot);
    unsigned long value = 0;
    // from_chars fails with out-of-range on a digit run too large for unsigned long, so the result
    // is nullopt rather than a wrapped number.
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    out.push_back(value);
    version = dot == std::string_view::npos ? std::string_view() : version.substr(dot + 1);
  }
  return out;
}

}  // namespace

std::optional<std::string> parse_version(VersionedTool tool, std::string_view output) {
  // Trimming before first_line skips leading blank lines, and the second trim strips spaces around
  // that line. Example: "\n deno 2.3.1 (stable)\n" gives "deno 2.3.1 (stable)".
  std::string_view line = trim(first_line(trim(output)));
  switch (tool) {
    case VersionedTool::ytdlp:
      // "2025.06.30", or a nightly's "2025.06.30.232924".
      break;
    case VersionedTool::deno:
      // "deno 2.3.1 (stable, release, x86_64-unknown-linux-gnu)"
      if (!line.starts_with("deno ")) return std::nullopt;
      line = line.substr(5);
      // Cuts at the next space, so "2.3.1 (stable, ...)" becomes "2.3.1". If there is no space,
      // find returns npos and the rest is kept.
      line = line.substr(0, line.find(' '));
      break;
    case VersionedTool::node:
      // "v22.3.0"
      if (!line.starts_with('v')) return std::nullopt;
      line.remove_prefix(1);
      break;
  }
  if (!is_dotted_version(line)) return std::nullopt;
  return std::string(line);
}

std::optional<std::string> tool_version(VersionedTool tool, const std::filesystem::path& program) {
  auto before = stamp_of(program);
  if (!before) return std::nullopt;
  std::string key = program.native();
  if (auto known = cache().find(key, *before)) return known;

  auto answer = platform::command_output(program, {"--version"}, kVersionQueryLimit);
  if (!answer.ok()) {
    const bool started = answer.result.end != platform::ChildResult::End::not_started;
    log(started ? LogLevel::info : LogLevel::warning, "{} --version gave no answer: {}{}",
        platform::path_to_utf8(program), answer.result.describe(), answer.too_long ? ", too much output" : "");
    return std::nullopt;
  }
  auto version = parse_version(tool, answer.output);
  // A file replaced while it was asked may have answered for the old one.
  if (version && stamp_of(program) == before) cache().keep(key, *before, *version);
  return version;
}

bool version_at_least(std::string_view version, std::string_view minimum) {
  auto have = components(version);
  auto want = components(minimum);
  if (!have || !want) return false;
  // Zero padding makes "2.10" against "2.9.1" compare [2,10,0] with [2,9,1], and the vectors'
  // lexicographic >= then gives true.
  std::size_t n = std::max(have->size(), want->size());
  have->resize(n, 0);
  want->resize(n, 0);
  return *have >= *want;
}

}  // namespace tovira

// The codes are a contract with the page: a renamed or dropped code makes the
// page fall back to its generic sentence without any test of the page
// noticing, so the names are pinned here, and the table of codes in
// ARCHITECTURE.md must list exactly these.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace tovira {
namespace {

std::vector<std::string> all_names() {
  std::vector<std::string> names;
  for (ErrorCode code : all_error_codes()) names.emplace_back(error_code_name(code));
  return names;
}

TEST(ErrorCode, NamesArePinnedAndReadBack) {
  const std::vector<std::string> expected{
      "bad_argument",      "bad_call",         "unknown_command",   "not_allowed",
      "internal_error",    "connect_timeout",  "slow_body",         "too_large",
      "network_failed",    "http_status",      "read_failed",       "checksum_unavailable",
      "checksum_mismatch", "unpack_failed",    "write_failed",      "ytdlp_missing",
      "no_such_download",  "folder_failed",    "start_failed",      "download_failed",
      "cancelled",         "ffmpeg_missing",   "ffprobe_missing",   "too_few_inputs",
      "input_not_found",   "input_unreadable", "input_not_video",   "line_break_in_path",
      "output_is_input",   "copy_mismatch",    "output_unwritable", "no_such_studio_job",
      "studio_failed",     "open_failed",      "reveal_failed",     "preferences_failed",
  };
  EXPECT_EQ(all_names(), expected);
  for (ErrorCode code : all_error_codes()) {
    EXPECT_EQ(error_code_from_name(error_code_name(code)), code) << error_code_name(code);
  }
  EXPECT_EQ(error_code_from_name("Connect_timeout"), std::nullopt);
  EXPECT_EQ(error_code_from_name(""), std::nullopt);
}

TEST(ErrorCode, ArchitectureTableListsEveryCodeOnce) {
  std::ifstream in(std::string(TOVIRA_SOURCE_DIR) + "/ARCHITECTURE.md");
  ASSERT_TRUE(in) << "ARCHITECTURE.md not found";
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const auto start = all.find("## Error codes");
  ASSERT_NE(start, std::string::npos);
  // Rows of the table: "| `code` | …".
  const std::regex row(R"(\n\| `([a-z_]+)` \|)");
  std::multiset<std::string> listed;
  const std::string section = all.substr(start, all.find("\n## ", start + 1) - start);
  for (std::sregex_iterator it(section.begin(), section.end(), row), end; it != end; ++it) listed.insert((*it)[1]);
  const auto names = all_names();
  EXPECT_EQ(listed, std::multiset<std::string>(names.begin(), names.end()));
}

}  // namespace
}  // namespace tovira

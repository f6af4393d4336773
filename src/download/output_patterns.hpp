// The two kinds of yt-dlp output line that a job understands, recognised
// with PCRE2 in UTF mode with Unicode properties (`\s` is Unicode white
// space). Compiled once per job; one instance serves one thread.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovira {

inline constexpr std::string_view kProgressPattern =
    R"re(\[download\]\s+([0-9\.]+)%\s+of\s+([^\s]+)\s+at\s+([^\s]+)\s+ETA\s+([^\s]+))re";

// yt-dlp names the file it writes on "Destination:" lines, but announces a
// merge of separate video and audio only as `[Merger] Merging formats into
// "PATH"`; without the second form a merged download would end pointing at
// a part file that yt-dlp deletes after merging. A file that is already
// there is announced only as `[download] PATH has already been downloaded`;
// without that form, downloading the same video again would succeed with no
// file to open.
inline constexpr std::string_view kDestinationPattern =
    R"re(\[(?:download|Merger|ExtractAudio)\] Destination:\s+(.+)|\[Merger\] Merging formats into "(.*)")re"
    R"re(|\[download\] (.+) has already been downloaded)re";

// Views into the searched line; valid while the line is.
struct ProgressFields {
  std::string_view percent;
  std::string_view size;
  std::string_view speed;
  std::string_view eta;
};

class OutputPatterns {
 public:
  static std::expected<OutputPatterns, std::string> compile();

  OutputPatterns(OutputPatterns&&) noexcept;
  OutputPatterns& operator=(OutputPatterns&&) noexcept;
  ~OutputPatterns();

  // Both searches are unanchored, leftmost-first. `line` must be valid UTF-8.
  std::optional<ProgressFields> match_progress(std::string_view line);
  // The destination's path text: after "Destination:" trimmed of white
  // space at both ends, inside the quotes of a merge line as it stands.
  std::optional<std::string_view> match_destination(std::string_view line);

 private:
  struct Compiled;
  explicit OutputPatterns(std::unique_ptr<Compiled> compiled);
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace tovira

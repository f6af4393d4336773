// Placeholder until the studio lands.
#include "studio/studio.hpp"

namespace tovira {
// Refuses every merge with the same fixed text, whatever its arguments; no job starts and no file
// is made.
std::expected<std::string, std::string> merge_videos(const AppHandle&, std::vector<std::string>, std::string,
                                                     std::string) {
  return std::unexpected(std::string("not built yet"));
}
// Refuses every mux the same way, whatever its arguments.
std::expected<std::string, std::string> mux_audio(const AppHandle&, std::string, std::string, std::string, bool) {
  return std::unexpected(std::string("not built yet"));
}
}  // namespace tovira

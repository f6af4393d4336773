// Placeholder until the fetcher lands.
#include "tools/ytdlp_fetch.hpp"

namespace tovira {
std::expected<std::string, std::string> download_ytdlp() { return std::unexpected(std::string("not built yet")); }
}  // namespace tovira

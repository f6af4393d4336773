// Placeholder until the downloader lands.
#include "download/download_job.hpp"

namespace tovira {
std::expected<std::string, std::string> start_download(const AppHandle&, std::string, std::string,
                                                       std::optional<std::string>) {
  return std::unexpected(std::string("not built yet"));
}
}  // namespace tovira

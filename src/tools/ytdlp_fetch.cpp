/*
 * Builds the yt-dlp release request for this platform's asset, with its SHA2-256SUMS file, and
 * hands it to fetch_release. download_ytdlp points the request at the latest release's download
 * address.
 */
#include "tools/ytdlp_fetch.hpp"

#include <fmt/format.h>

#include "platform/platform.hpp"

namespace tovira {
namespace {

constexpr std::string_view kLatestReleaseDownloads = "https://github.com/yt-dlp/yt-dlp/releases/latest/download/";

}  // namespace

std::string_view ytdlp_release_asset() { return platform::ytdlp_release_asset(); }

Result<std::string> fetch_ytdlp(const FetchOptions& options) {
  return fetch_release({"yt-dlp", std::string(ytdlp_release_asset()), "SHA2-256SUMS", ""}, options);
}

Result<std::string> download_ytdlp() {
  FetchOptions options;
  options.release_address = fmt::format("{}{}", kLatestReleaseDownloads, ytdlp_release_asset());
  return fetch_ytdlp(options);
}

}  // namespace tovira

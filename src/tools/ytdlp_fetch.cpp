#include "tools/ytdlp_fetch.hpp"

#include <fmt/format.h>

#include "platform/platform.hpp"
#include "tools/http_get.hpp"
#include "tools/http_status.hpp"
#include "tools/tools.hpp"
#include "tools/ytdlp_fetch_verify.hpp"

namespace tovira {
namespace {

constexpr std::string_view kLatestReleaseDownloads = "https://github.com/yt-dlp/yt-dlp/releases/latest/download/";

bool is_success(long status) { return status >= 200 && status <= 299; }

// SHA2-256SUMS of the release that the asset came from, or why it could not
// be had.
std::expected<std::string, std::string> fetch_checksums(const HttpResponse& asset_response,
                                                        const HttpGetOptions& http_options) {
  auto address = checksums_address(asset_response.addresses, ytdlp_release_asset());
  if (!address) return std::unexpected(std::string("the release of the download is unknown"));
  auto response = http_get(*address, http_options);
  if (!response) return std::unexpected(fmt::format("could not download SHA2-256SUMS: {}", response.error()));
  if (!is_success(response->status)) {
    return std::unexpected(fmt::format("SHA2-256SUMS answered with status: {}", http_status_text(response->status)));
  }
  if (response->body_error) {
    return std::unexpected(fmt::format("could not read SHA2-256SUMS: {}", *response->body_error));
  }
  return std::move(response->body);
}

}  // namespace

std::string_view ytdlp_release_asset() { return platform::ytdlp_release_asset(); }

std::expected<std::string, std::string> fetch_ytdlp(const FetchOptions& options) {
  std::filesystem::path dir = options.target_dir ? *options.target_dir : tools_dir();
  HttpGetOptions http_options;
  http_options.ca_file = options.ca_file;

  auto response = http_get(options.release_address, http_options);
  if (!response) return std::unexpected(fmt::format("Failed to download yt-dlp: {}", response.error()));
  if (!is_success(response->status)) {
    return std::unexpected(fmt::format("Download failed with status: {}", http_status_text(response->status)));
  }
  if (response->body_error) return std::unexpected(fmt::format("Failed reading bytes: {}", *response->body_error));

  // The program is run later without further checks, so it must be exactly
  // what the project published for that release.
  auto sums = fetch_checksums(*response, http_options);
  if (!sums) return std::unexpected(fmt::format("Failed to verify yt-dlp: {}", sums.error()));
  if (auto verified = check_listed_sha256(response->body, *sums, ytdlp_release_asset()); !verified) {
    return std::unexpected(fmt::format("Failed to verify yt-dlp: {}", verified.error()));
  }

  // Either the whole verified program is in place, executable, or the old
  // one is left as it was.
  const std::filesystem::path target = dir / platform::tool_file_name("yt-dlp");
  constexpr auto kExecutable = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                               std::filesystem::perms::others_exec;
  auto saved = platform::write_file_atomically(target, response->body, kExecutable);
  if (!saved) return std::unexpected(fmt::format("Failed writing binary: {}", saved.error()));
  return platform::path_to_utf8(target);
}

std::expected<std::string, std::string> download_ytdlp() {
  FetchOptions options;
  options.release_address = fmt::format("{}{}", kLatestReleaseDownloads, ytdlp_release_asset());
  return fetch_ytdlp(options);
}

}  // namespace tovira

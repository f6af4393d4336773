/*
 * Describes deno's release to fetch_release: this machine's zip asset, the .sha256sum file named
 * after it, and the program's entry inside the zip. download_deno only adds the latest-release
 * download address.
 */
#include "tools/deno_fetch.hpp"

#include <fmt/format.h>

#include "platform/platform.hpp"

namespace tovira {
namespace {

constexpr std::string_view kLatestReleaseDownloads = "https://github.com/denoland/deno/releases/latest/download/";

}  // namespace

std::string_view deno_release_asset() { return platform::deno_release_asset(); }

Result<std::string> fetch_deno(const FetchOptions& options) {
  std::string asset(deno_release_asset());
  // The fourth field is the zip entry, so the program inside the archive has the same file name it
  // gets in the tools folder.
  return fetch_release({"deno", asset, fmt::format("{}.sha256sum", asset), platform::tool_file_name("deno")}, options);
}

Result<std::string> download_deno() {
  FetchOptions options;
  options.release_address = fmt::format("{}{}", kLatestReleaseDownloads, deno_release_asset());
  return fetch_deno(options);
}

}  // namespace tovira

// Fetches the current yt-dlp release into the tools folder (release_fetch),
// verified against the SHA2-256SUMS published with that release. Also the
// way to update it: the new program replaces the old one atomically, so a
// running download keeps the file it started with.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tools/release_fetch.hpp"

namespace tovira {

// The release asset that runs on this platform.
std::string_view ytdlp_release_asset();

// Downloads the asset from `options.release_address`, checks it against its
// release's SHA2-256SUMS and saves it as the yt-dlp of the target folder.
Result<std::string> fetch_ytdlp(const FetchOptions& options);

// fetch_ytdlp from the yt-dlp project's public release address into the
// tools folder.
Result<std::string> download_ytdlp();

}  // namespace tovira

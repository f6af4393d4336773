// Fetches the current yt-dlp release into the tools folder, verified
// against the checksums published with that release.
#pragma once

#include <expected>
#include <string>

namespace tovira {

// The full path of the saved program, or the reason it was not saved.
std::expected<std::string, std::string> download_ytdlp();

}  // namespace tovira

// Fetches the current yt-dlp release into the tools folder, verified
// against the checksums published with that release.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovira {

// The release asset that runs on this platform.
std::string_view ytdlp_release_asset();

struct FetchOptions {
  // The latest-release download address of the asset; it redirects to the
  // asset of a tagged release, beside which SHA2-256SUMS is published.
  std::string release_address;
  // Tests only: trust this certificate authority instead of the system's.
  std::optional<std::filesystem::path> ca_file;
  // Tests only: save here instead of the tools folder.
  std::optional<std::filesystem::path> target_dir;
};

// Downloads the asset, checks it against its release's SHA2-256SUMS and
// saves it as the yt-dlp of the target folder. The full path of the saved
// program, or the reason nothing was saved.
std::expected<std::string, std::string> fetch_ytdlp(const FetchOptions& options);

// fetch_ytdlp from the yt-dlp project's public release address into the
// tools folder.
std::expected<std::string, std::string> download_ytdlp();

}  // namespace tovira

// Fetches the current release of an outside tool into the tools folder, the
// same way for every tool (yt-dlp, deno): an HTTPS download with limits, a
// check against the checksum list that the project publishes beside the
// asset in the same tagged release, the program taken out of its zip when
// the asset is one, and an atomic save with mode 0755. Nothing is written
// unless every step before the save succeeded.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "tools/http_get.hpp"

namespace tovira {

struct ReleaseAsset {
  std::string tool;            // its file in the tools folder, and the name in error texts
  std::string asset;           // the release file downloaded
  std::string checksums_file;  // published beside the asset in the tagged release
  // The program's entry when the asset is a zip archive; empty when the
  // asset is the program itself.
  std::string zip_entry;
};

struct FetchOptions {
  // The latest-release download address of the asset; it redirects to the
  // asset of a tagged release, beside which the checksum list is published.
  std::string release_address;
  // Tests only: trust this certificate authority instead of the system's.
  std::optional<std::filesystem::path> ca_file;
  // Tests only: save here instead of the tools folder.
  std::optional<std::filesystem::path> target_dir;
  // Tests only: tighter limits than the shipped ones.
  std::optional<HttpLimits> limits;
};

// The checksum list and the unpacked program are far smaller than these.
inline constexpr std::size_t kMaxChecksumsBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxUnpackedBytes = std::size_t{512} << 20;

// The full path of the saved program, or the reason nothing was saved:
// "Failed to download TOOL: …", "Download failed with status: …", "Failed
// reading bytes: …", "Failed to verify TOOL: …", "Failed to unpack TOOL: …"
// or "Failed writing binary: …". The code is the limit's when a limit ended
// a transfer (of the checksum list too), else network_failed, http_status,
// read_failed, checksum_unavailable, checksum_mismatch, unpack_failed or
// write_failed. One fetch of a tool runs at a time in this process; each
// starts by sweeping what a killed fetch left behind.
Result<std::string> fetch_release(const ReleaseAsset& release, const FetchOptions& options);

}  // namespace tovira

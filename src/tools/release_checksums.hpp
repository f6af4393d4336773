// Checking a downloaded release asset against the checksum list that its
// project publishes beside the assets of each release (yt-dlp's
// SHA2-256SUMS, deno's ASSET.sha256sum): lines "<hex>  <name>".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

// The address of the checksum list `sums_file` in the release that `asset`
// was downloaded from. `addresses` are the addresses a download went through: the one asked
// for, then each redirect target. The last redirect target whose path ends
// in the asset's name is the tagged release (later ones may be a storage host
// whose path names no file).
std::optional<std::string> checksums_address(const std::vector<std::string>& addresses, std::string_view asset,
                                             std::string_view sums_file);

// The SHA-256 (lower-case hex) that a checksum list lists for
// `file_name`, from lines "<hex>  <name>" or "<hex> *<name>".
std::optional<std::string> listed_sha256(std::string_view sums, std::string_view file_name);

// Succeeds when `body` is what `sums` lists for `asset`; otherwise says why.
std::expected<void, std::string> check_listed_sha256(std::string_view body, std::string_view sums,
                                                     std::string_view asset);

}  // namespace tovira

// Fetches deno, the JavaScript runtime that yt-dlp prefers, into the tools
// folder when no usable runtime is found (release_fetch): the zip asset of
// deno's latest release for this machine, verified against the .sha256sum
// file published beside it, unpacked and saved as the deno of the folder.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "tools/release_fetch.hpp"

namespace tovira {

// "deno-x86_64-unknown-linux-gnu.zip" and the like.
std::string_view deno_release_asset();

Result<std::string> fetch_deno(const FetchOptions& options);

// fetch_deno from the deno project's public release address into the tools
// folder.
Result<std::string> download_deno();

}  // namespace tovira

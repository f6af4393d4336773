/*
 * Locates and checks a release's checksum list, without fetching anything. checksums_address walks
 * a download's redirect chain and uses libcurl's URL parser to build the list's address beside the
 * asset. listed_sha256 scans the list's text for the asset's hash, and check_listed_sha256
 * compares that hash with the SHA-256 of the downloaded bytes.
 */
#include "tools/release_checksums.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <ranges>

#include "core/ascii.hpp"
#include "tools/sha256.hpp"

namespace tovira {
namespace {

// libcurl's URL handles and the strings it returns must be released with its own functions; these
// deleters do that on every early return.
struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;

struct CurlTextFree {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextFree>;

// The same address with the last path segment replaced by `file_name` and
// any query or fragment dropped, when that segment is `asset`.
std::optional<std::string> sibling_address(const std::string& address, std::string_view asset,
                                           std::string_view file_name) {
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* raw_path = nullptr;
  if (curl_url_get(url.get(), CURLUPART_PATH, &raw_path, 0) != CURLUE_OK) return std::nullopt;
  // The path is copied into a std::string before the temporary CurlText frees libcurl's copy at
  // the end of this statement.
  std::string path = CurlText(raw_path).get();
  auto slash = path.rfind('/');
  if (slash == std::string::npos || std::string_view(path).substr(slash + 1) != asset) return std::nullopt;
  // For example, path "/a/v2/tool.zip" with asset "tool.zip" and file_name "SUMS" becomes
  // "/a/v2/SUMS". A path ending in '/' has an empty last segment, so it never matches a named
  // asset.
  path = fmt::format("{}{}", std::string_view(path).substr(0, slash + 1), file_name);
  if (curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* raw_address = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &raw_address, 0) != CURLUE_OK) return std::nullopt;
  return std::string(CurlText(raw_address).get());
}

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](unsigned char c) { return std::isxdigit(c) != 0; });
}

}  // namespace

std::optional<std::string> checksums_address(const std::vector<std::string>& addresses, std::string_view asset,
                                             std::string_view sums_file) {
  // The address asked for is the moving "latest" one; only where it led
  // names the release that was actually downloaded.
  for (const std::string& address : addresses | std::views::drop(1) | std::views::reverse) {
    if (auto sums = sibling_address(address, asset, sums_file)) return sums;
  }
  return std::nullopt;
}

std::optional<std::string> listed_sha256(std::string_view sums, std::string_view file_name) {
  while (!sums.empty()) {
    auto end = sums.find('\n');
    std::string_view line = sums.substr(0, end);
    // A last line without '\n' is still read: end is npos, substr takes the rest of the text, and
    // sums is emptied so the loop ends.
    sums = end == std::string_view::npos ? std::string_view() : sums.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // "<64 hex digits><space><space or *><name>"
    if (line.size() < 66 || !is_sha256_hex(line.substr(0, 64)) || line[64] != ' ') continue;
    if (line[65] != ' ' && line[65] != '*') continue;
    // Upper-case hex digits pass the check and are lowered here. The first line that names the
    // file wins, even if a later line lists it again.
    if (line.substr(66) == file_name) return ascii_lower(line.substr(0, 64));
  }
  return std::nullopt;
}

std::expected<void, std::string> check_listed_sha256(std::string_view body, std::string_view sums,
                                                     std::string_view asset) {
  auto listed = listed_sha256(sums, asset);
  if (!listed) return std::unexpected(fmt::format("no checksum listed for {}", asset));
  if (sha256_hex(body) != *listed) return std::unexpected(std::string("checksum mismatch"));
  return {};
}

}  // namespace tovira

#include "tools/release_fetch.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>

#include "platform/platform.hpp"
#include "tools/http_status.hpp"
#include "tools/release_checksums.hpp"
#include "tools/tools.hpp"
#include "tools/zip_entry.hpp"

namespace tovira {
namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

bool is_limit(ErrorCode code) {
  return code == ErrorCode::connect_timeout || code == ErrorCode::slow_body || code == ErrorCode::too_large;
}

// Two fetches of one tool (the start-up fetch and a click, say) would race
// for the same file; the second waits and then fetches again.
std::mutex& fetch_lock(const std::string& tool) {
  static std::mutex guard;
  static std::map<std::string, std::mutex> locks;
  std::lock_guard lock(guard);
  return locks[tool];
}

// The temporary files that write_file_atomically leaves when the process
// dies while it writes. A file changed within the last minute may be the
// save of another running instance of the program (its writes are seconds
// apart at most, and it renames the file right after), so it stays.
void sweep_stale_temporaries(const std::filesystem::path& dir, std::string_view file_name) {
  const std::string prefix = fmt::format(".{}.new-", file_name);
  const auto stale_before = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
  std::error_code error;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    const auto& entry = *it;
    if (!entry.path().filename().native().starts_with(prefix)) continue;
    std::error_code entry_error;
    if (!entry.is_regular_file(entry_error) || entry.last_write_time(entry_error) > stale_before || entry_error) {
      continue;
    }
    std::filesystem::remove(entry.path(), entry_error);
  }
}

// The checksum list of the release that the asset came from, or why it could
// not be had: a limit's code when a limit ended its transfer, else
// checksum_unavailable.
Result<std::string> fetch_checksums(const ReleaseAsset& release, const HttpResponse& asset_response,
                                    HttpGetOptions http_options) {
  const std::string& file = release.checksums_file;
  auto address = checksums_address(asset_response.addresses, release.asset, file);
  if (!address) return fail(ErrorCode::checksum_unavailable, std::string("the release of the download is unknown"));
  http_options.limits.max_body_bytes = std::min(http_options.limits.max_body_bytes, kMaxChecksumsBytes);
  auto limit_or_unavailable = [](ErrorCode code) { return is_limit(code) ? code : ErrorCode::checksum_unavailable; };
  auto response = http_get(*address, http_options);
  if (!response) {
    return fail(limit_or_unavailable(response.error().code),
                fmt::format("could not download {}: {}", file, response.error().text));
  }
  if (!is_success(response->status)) {
    return fail(ErrorCode::checksum_unavailable,
                fmt::format("{} answered with status: {}", file, http_status_text(response->status)));
  }
  if (response->body_error) {
    return fail(limit_or_unavailable(response->body_error->code),
                fmt::format("could not read {}: {}", file, response->body_error->text));
  }
  return std::move(response->body);
}

}  // namespace

Result<std::string> fetch_release(const ReleaseAsset& release, const FetchOptions& options) {
  std::filesystem::path dir = options.target_dir ? *options.target_dir : tools_dir();
  const std::string file_name = platform::tool_file_name(release.tool);
  std::lock_guard lock(fetch_lock(release.tool));
  sweep_stale_temporaries(dir, file_name);

  HttpGetOptions http_options;
  http_options.ca_file = options.ca_file;
  if (options.limits) http_options.limits = *options.limits;

  auto response = http_get(options.release_address, http_options);
  if (!response) {
    return fail(response.error().code, fmt::format("Failed to download {}: {}", release.tool, response.error().text));
  }
  if (!is_success(response->status)) {
    return fail(ErrorCode::http_status,
                fmt::format("Download failed with status: {}", http_status_text(response->status)));
  }
  if (response->body_error) {
    return fail(response->body_error->code, fmt::format("Failed reading bytes: {}", response->body_error->text));
  }

  // The program is run later without further checks, so it must be exactly
  // what the project published for that release.
  auto sums = fetch_checksums(release, *response, http_options);
  if (!sums) return fail(sums.error().code, fmt::format("Failed to verify {}: {}", release.tool, sums.error().text));
  if (auto verified = check_listed_sha256(response->body, *sums, release.asset); !verified) {
    return fail(ErrorCode::checksum_mismatch, fmt::format("Failed to verify {}: {}", release.tool, verified.error()));
  }

  std::string program;
  if (release.zip_entry.empty()) {
    program = std::move(response->body);
  } else {
    auto unpacked = extract_zip_entry(response->body, release.zip_entry, kMaxUnpackedBytes);
    if (!unpacked) {
      return fail(ErrorCode::unpack_failed, fmt::format("Failed to unpack {}: {}", release.tool, unpacked.error()));
    }
    program = std::move(*unpacked);
  }
  std::string().swap(response->body);

  const std::filesystem::path target = dir / file_name;
  constexpr auto kExecutable = std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                               std::filesystem::perms::others_exec;
  auto saved = platform::write_file_atomically(target, program, kExecutable);
  if (!saved) return fail(ErrorCode::write_failed, fmt::format("Failed writing binary: {}", saved.error()));
  return platform::path_to_utf8(target);
}

}  // namespace tovira

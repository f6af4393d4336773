// The fetcher's checks of what it downloaded: a checksum list (yt-dlp's
// SHA2-256SUMS, deno's ASSET.sha256sum), the checksum of the asset, and the
// address of the list derived from the addresses a download went through.
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "tools/release_checksums.hpp"
#include "tools/sha256.hpp"

using namespace tovira;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string asset(input.text('\n'));
  std::vector<std::string> addresses;
  for (int count = input.byte() % 5; count > 0; --count) addresses.emplace_back(input.text('\n'));
  // Both lists the fetcher asks for: yt-dlp's, named for the release, and
  // deno's, named for the asset.
  const std::string sums_file = input.byte() % 2 == 0 ? std::string("SHA2-256SUMS") : asset + ".sha256sum";
  const std::string_view sums = input.rest();

  if (auto listed = listed_sha256(sums, asset)) {
    fuzz::check(listed->size() == 64 && listed->find_first_not_of("0123456789abcdef") == std::string::npos,
                "a listed checksum that is not 64 lower-case hex digits");
  }
  // The asset's own name stands in for its body: a match is found only when
  // the text lists exactly its digest.
  auto verdict = check_listed_sha256(asset, sums, asset);
  if (verdict)
    fuzz::check(listed_sha256(sums, asset) == sha256_hex(asset), "accepted without the right checksum");
  else
    fuzz::check(!verdict.error().empty(), "a refusal without a text");

  if (auto address = checksums_address(addresses, asset, sums_file)) {
    fuzz::check(address->ends_with("/" + sums_file), "a checksum address that names another file");
    fuzz::check(address->find_first_of("?#") == std::string::npos, "a checksum address with a query or fragment");
  }
  return 0;
}

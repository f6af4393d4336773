// The yt-dlp fetcher's checks of what it downloaded: the SHA2-256SUMS text,
// the checksum of the asset, and the address of the checksum file derived
// from the addresses a download went through.
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "tools/sha256.hpp"
#include "tools/ytdlp_fetch_verify.hpp"

using namespace tovira;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string asset(input.text('\n'));
  std::vector<std::string> addresses;
  for (int count = input.byte() % 5; count > 0; --count) addresses.emplace_back(input.text('\n'));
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

  if (auto address = checksums_address(addresses, asset)) {
    fuzz::check(address->ends_with("/SHA2-256SUMS"), "a checksum address that names another file");
    fuzz::check(address->find_first_of("?#") == std::string::npos, "a checksum address with a query or fragment");
  }
  return 0;
}

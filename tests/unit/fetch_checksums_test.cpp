// Reading checksum lists and finding where they are published.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/release_checksums.hpp"
#include "tools/sha256.hpp"

namespace tovira {
namespace {

const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(FetchChecksums, Sha256MatchesKnownDigests) {
  EXPECT_EQ(sha256_hex("abc"), kAbc);
  EXPECT_EQ(sha256_hex(""), kEmpty);
  // The string is built with an explicit length of 3, so the NUL stays inside it; a plain literal
  // would stop at the NUL and hash only "a".
  EXPECT_EQ(sha256_hex(std::string("a\0b", 3)), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138")
      << "the digest covers the bytes after a NUL";
}

// One row of the table: the checksum-list text given to listed_sha256, and the digest it should
// return, or nullopt when no line qualifies.
struct SumsCase {
  const char* name;
  std::string sums;
  std::optional<std::string> expected;
};

// The rows set the accepted line: 64 hex digits, then two spaces or a space and '*', then exactly
// the name, ending at LF, CRLF or the end of the text. Upper-case digits come back lower-case, so
// that row expects kAbc. A name inside a longer name, a trailing blank, a single space, 63 digits
// or a non-hex digit matches nothing. Of two matching lines, the first wins.
TEST(FetchChecksums, ListedDigestIsOnTheLineOfExactlyThatName) {
  const std::vector<SumsCase> cases{
      {"two spaces", kEmpty + "  yt-dlp\n" + kAbc + "  yt-dlp_linux\n", kAbc},
      {"binary marker", kAbc + " *yt-dlp_linux\n", kAbc},
      {"windows line ends, no final line end", kEmpty + "  yt-dlp\r\n" + kAbc + "  yt-dlp_linux", kAbc},
      {"upper-case digits", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD  yt-dlp_linux\n", kAbc},
      {"longer names around it",
       kEmpty + "  yt-dlp_linux_aarch64\n" + kEmpty + "  yt-dlp_linux.zip\n" + kEmpty + "  x-yt-dlp_linux\n" + kAbc +
           "  yt-dlp_linux\n",
       kAbc},
      {"first of two lines wins", kAbc + "  yt-dlp_linux\n" + kEmpty + "  yt-dlp_linux\n", kAbc},
      {"not listed", kEmpty + "  yt-dlp\n" + kEmpty + "  yt-dlp_linux_aarch64\n", std::nullopt},
      {"name with a trailing blank", kAbc + "  yt-dlp_linux \n", std::nullopt},
      {"one space only", kAbc + " yt-dlp_linux\n", std::nullopt},
      {"short digest", kAbc.substr(1) + "  yt-dlp_linux\n", std::nullopt},
      {"not hexadecimal", "g" + kAbc.substr(1) + "  yt-dlp_linux\n", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  // Each row's name goes into the failure message, so a failed expectation says which row broke.
  for (const auto& c : cases) EXPECT_EQ(listed_sha256(c.sums, "yt-dlp_linux"), c.expected) << c.name;
}

// One row: the addresses that the download went through, in order, and the checksum address
// expected from them.
struct AddressCase {
  const char* name;
  std::vector<std::string> addresses;
  std::optional<std::string> expected;
};

TEST(FetchChecksums, AddressIsBesideTheAssetOfTheReleaseThatWasDownloaded) {
  const std::string latest = "https://example.test/o/p/releases/latest/download/yt-dlp_linux";
  const std::string tagged = "https://example.test/o/p/releases/download/2025.06.30/yt-dlp_linux";
  const std::string tagged_sums = "https://example.test/o/p/releases/download/2025.06.30/SHA2-256SUMS";
  const std::string storage = "https://storage.test/asset/77?sig=x&filename=yt-dlp_linux";
  // The rows require the last address of the form releases/download/<tag>/<asset>, with its query
  // and fragment dropped, and the sums name in place of the asset. A chain that holds only the
  // latest address and storage gives nullopt, and so does a tagged path that ends in a longer
  // name.
  const std::vector<AddressCase> cases{
      {"tagged, then storage", {latest, tagged, storage}, tagged_sums},
      {"tagged last", {latest, tagged}, tagged_sums},
      {"query and fragment dropped", {latest, tagged + "?x=1#top"}, tagged_sums},
      {"the later of two tagged",
       {latest, "https://example.test/o/p/releases/download/2024.01.01/yt-dlp_linux", tagged},
       tagged_sums},
      {"never redirected", {latest}, std::nullopt},
      {"straight to storage", {latest, storage}, std::nullopt},
      {"a longer name is not the asset", {latest, tagged + "_aarch64"}, std::nullopt},
      {"nothing requested", {}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checksums_address(c.addresses, "yt-dlp_linux", "SHA2-256SUMS"), c.expected) << c.name;
}

}  // namespace
}  // namespace tovira

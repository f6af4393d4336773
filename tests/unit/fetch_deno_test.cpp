// The deno fetcher against the local release site: the zip asset of deno's
// latest release, verified against the .sha256sum published beside it, the
// program taken out of the zip. The archives are real zips made for the
// test, holding a stand-in deno that answers --version.
#include "release_site.hpp"
#include "tools/deno_fetch.hpp"
#include "tools/tool_version.hpp"

namespace tovira {
namespace {

using namespace release_site;

// The script that good.zip holds under the name deno. Its first line of output carries the version
// that tool_version must read as 2.4.1.
constexpr std::string_view kStandIn =
    "#!/bin/sh\n"
    "echo 'deno 2.4.1 (stable, release, x86_64-unknown-linux-gnu)'\n"
    "echo 'v8 13.7.152.6-rusty'\n"
    "echo 'typescript 5.8.3'\n";

// Builds its zips once per suite in root_. Each test's release_ serves good.zip until a case's
// arrange step changes it.
class FetchDeno : public ReleaseSiteTest {
 protected:
  // The base suite setup runs first. The files below are then written into root_ and packed.
  static void SetUpTestSuite() {
    ReleaseSiteTest::SetUpTestSuite();
    write_file(root_ / "deno", kStandIn);
    write_file(root_ / "README.md", "deno\n");
    // Each entry is "name in zip=source path" and goes to the zip maker as given. good.zip holds
    // the script only, under the name deno.
    make_zip("good.zip", {"deno=" + (root_ / "deno").string()});
    // The same name deno with the README's bytes, so the digest differs from good.zip's. It is
    // served as a tampered archive.
    make_zip("other.zip", {"deno=" + (root_ / "README.md").string()});
    // None of these names is exactly deno: a README, an empty "bin/" entry with nothing after '=',
    // and denox, which only starts with deno.
    make_zip("no-deno.zip",
             {"README.md=" + (root_ / "README.md").string(), "bin/=", "denox=" + (root_ / "deno").string()});
    // A valid deno and a second entry whose path leaves the folder through "..".
    make_zip("climbs.zip", {"deno=" + (root_ / "deno").string(), "../deno-next=" + (root_ / "deno").string()});
    // The absolute entry comes first. The case expects it to be reported even though a good deno
    // follows.
    make_zip("absolute.zip", {"/tmp/deno=" + (root_ / "deno").string(), "deno=" + (root_ / "deno").string()});
    // Two entries named deno with different contents.
    make_zip("twice.zip", {"deno=" + (root_ / "deno").string(), "deno=" + (root_ / "README.md").string()});
  }

  static void make_zip(const std::string& name, std::vector<std::string> entries) {
    // Python's -I and -S flags run the maker isolated and without the site module, so the user's
    // environment and site packages cannot change the zips.
    std::vector<std::string> args{"-I", "-S", TOVIRA_ZIP_MAKER, (root_ / name).string()};
    for (auto& entry : entries) args.push_back(std::move(entry));
    run(TOVIRA_TEST_PYTHON, std::move(args));
  }

  static std::string zip(const std::string& name) { return read_file(root_ / name); }

  // Every test starts from this release: good.zip under the asset name, through a latest prefix
  // and a tagged prefix, with its own .sha256sum beside it.
  FetchDeno() {
    release_.latest_prefix = "/denoland/deno/releases/latest/download/";
    release_.tagged_prefix = "/denoland/deno/releases/download/v2.4.1/";
    release_.asset = deno_release_asset();
    release_.sums_file = release_.asset + ".sha256sum";
    release_.published = zip("good.zip");
    // Turns a digest into the checksum file's text. By default that is a single line of the
    // digest, two spaces and the asset name.
    release_.listing = [](const Release& r, std::string_view digest) {
      return fmt::format("{}  {}\n", digest, r.asset);
    };
  }

  Result<std::string> fetch() { return fetch_with(fetch_deno); }
};

TEST_F(FetchDeno, UnpacksTheVerifiedProgramExecutableAndItRuns) {
  auto saved = fetch();

  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(*saved, (target_ / "deno").string());
  EXPECT_EQ(read_file(target_ / "deno"), kStandIn);
  EXPECT_EQ(file_mode(target_ / "deno"), 0755u);
  // A single entry means the zip and any temporary files are gone once deno is taken out.
  EXPECT_EQ(snapshot(target_).size(), 1u) << "only the program is left in the folder";
  // The version comes from running the unpacked script, which shows that the file is executable
  // and whole.
  EXPECT_EQ(tool_version(VersionedTool::deno, target_ / "deno"), "2.4.1");

  std::vector<std::string> paths;
  for (const Json& request : requests()) paths.push_back(request["path"]);
  // The archive comes first: latest, then its tagged redirect, then storage. The checksum file is
  // asked for beside the tagged asset and is redirected to storage as well.
  EXPECT_EQ(paths, (std::vector<std::string>{release_.latest_path(), release_.tagged_path(release_.asset),
                                             release_.storage_asset_path(), release_.tagged_path(release_.sums_file),
                                             release_.storage_sums_path()}));
}

TEST_F(FetchDeno, ReplacesAnOlderDeno) {
  write_file(target_ / "deno", "#!/bin/sh\necho 'deno 2.3.0'\n");
  ASSERT_TRUE(fetch());
  EXPECT_EQ(read_file(target_ / "deno"), kStandIn);
}

// One failing release. When whole is false, expected is only the start of the error text.
struct DenoFailure {
  std::string name;
  ErrorCode code;
  std::function<void(Release&)> arrange;
  std::string expected;
  bool whole = true;
};

// GoogleTest finds this overload, so a parameter prints as its name instead of raw bytes.
void PrintTo(const DenoFailure& c, std::ostream* out) { *out << c.name; }

// The archive is published, and listed, as the case says.
std::function<void(Release&)> publish_zip(std::string file) {
  // Serves the named zip and lists its true digest, so verification passes and any failure comes
  // from unpacking.
  return [file](Release& r) {
    // The zip is read from the parent of r.folder, where make_zip must have written it.
    r.serve_asset(read_file(r.folder.parent_path() / file));
    r.list_checksum(sha256_hex(read_file(r.folder.parent_path() / file)));
  };
}

// Replaces the listing with a format text and lists the published zip's real digest. Only the
// shape of the line is then wrong.
std::function<void(Release&)> listing_is(std::string text) {
  return [text](Release& r) {
    r.listing = [text](const Release& release, std::string_view digest) {
      // fmt::runtime is needed because the text arrives at run time. Named arguments fill {digest}
      // and {asset}, and a case's "{digest:.63}" cuts the digest to 63 characters.
      return fmt::format(fmt::runtime(text), fmt::arg("digest", digest), fmt::arg("asset", release.asset));
    };
    r.list_checksum(sha256_hex(r.published));
  };
}

class FetchDenoFailure : public FetchDeno, public ::testing::WithParamInterface<DenoFailure> {};

TEST_P(FetchDenoFailure, WritesNothing) {
  const DenoFailure& c = GetParam();
  // An older program is put in place first, so a failed fetch must leave it exactly as it was.
  write_file(target_ / "deno", "#!/bin/sh\necho 'deno 2.3.0'\n");
  auto before = snapshot(target_);
  c.arrange(release_);
  // Taken after arrange, so that whatever arrange itself changes is not charged to the fetch.
  auto outside_before = snapshot(target_.parent_path());

  auto saved = fetch();

  // The streamed message is evaluated only when the assertion fails, that is, only when saved
  // holds a value, so *saved is valid there.
  ASSERT_FALSE(saved) << "saved " << *saved;
  if (c.whole) {
    EXPECT_EQ(saved.error().text, c.expected);
  } else {
    EXPECT_TRUE(saved.error().text.starts_with(c.expected)) << saved.error().text;
  }
  // Names are compared so that a mismatch prints readable code names rather than enum numbers.
  EXPECT_EQ(error_code_name(saved.error().code), error_code_name(c.code));
  EXPECT_EQ(snapshot(target_), before);
  EXPECT_EQ(snapshot(target_.parent_path()), outside_before) << "nothing written beside the tools folder either";
}

// The asset name, used to build the expected error texts below.
const std::string kAsset{deno_release_asset()};

INSTANTIATE_TEST_SUITE_P(
    Cases, FetchDenoFailure,
    ::testing::Values(
        DenoFailure{"tampered_archive", ErrorCode::checksum_mismatch,
                    [](Release& r) { r.serve_asset(read_file(r.folder.parent_path() / "other.zip")); },
                    "Failed to verify deno: checksum mismatch"},
        DenoFailure{"checksum_file_missing", ErrorCode::checksum_unavailable,
                    [](Release& r) { r.routes.erase(r.storage_sums_path()); },
                    fmt::format("Failed to verify deno: {}.sha256sum answered with status: 404 Not Found", kAsset)},
        DenoFailure{"checksum_without_a_name", ErrorCode::checksum_mismatch, listing_is("{digest}\n"),
                    fmt::format("Failed to verify deno: no checksum listed for {}", kAsset)},
        DenoFailure{"checksum_for_another_asset", ErrorCode::checksum_mismatch,
                    listing_is("{digest}  deno-aarch64-apple-darwin.zip\n"),
                    fmt::format("Failed to verify deno: no checksum listed for {}", kAsset)},
        DenoFailure{"checksum_cut_short", ErrorCode::checksum_mismatch, listing_is("{digest:.63}  {asset}\n"),
                    fmt::format("Failed to verify deno: no checksum listed for {}", kAsset)},
        DenoFailure{"archive_without_deno", ErrorCode::unpack_failed, publish_zip("no-deno.zip"),
                    "Failed to unpack deno: the archive holds no deno"},
        DenoFailure{"path_that_climbs_out", ErrorCode::unpack_failed, publish_zip("climbs.zip"),
                    "Failed to unpack deno: the archive holds a path outside its folder: ../deno-next"},
        DenoFailure{"absolute_path", ErrorCode::unpack_failed, publish_zip("absolute.zip"),
                    "Failed to unpack deno: the archive holds a path outside its folder: /tmp/deno"},
        DenoFailure{"deno_twice", ErrorCode::unpack_failed, publish_zip("twice.zip"),
                    "Failed to unpack deno: the archive holds deno twice"},
        DenoFailure{"not_a_zip", ErrorCode::unpack_failed,
                    [](Release& r) {
                      // These bytes are no zip but are listed with their own digest, so
                      // verification passes and unpacking fails. whole is false because the text
                      // goes on after "damaged: ".
                      r.serve_asset(program_bytes('z'));
                      r.list_checksum(sha256_hex(program_bytes('z')));
                    },
                    "Failed to unpack deno: the archive is damaged: ", false}),
    [](const ::testing::TestParamInfo<DenoFailure>& info) { return info.param.name; });

}  // namespace
}  // namespace tovira

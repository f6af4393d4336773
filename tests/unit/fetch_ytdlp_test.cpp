// The yt-dlp fetcher against a local HTTPS server that plays the release
// site: a "latest" address redirecting to a tagged release, whose assets
// redirect again to a storage host, with SHA2-256SUMS beside them.
#include <sys/resource.h>

#include "release_site.hpp"
#include "tools/ytdlp_fetch.hpp"

namespace tovira {
namespace {

using namespace release_site;

// Put in the folder before a fetch: a success must replace it and a failure must keep it.
constexpr std::string_view kOldProgram = "#!/bin/sh\necho old yt-dlp\n";

Release ytdlp_release() {
  Release release;
  release.latest_prefix = "/yt-dlp/yt-dlp/releases/latest/download/";
  release.tagged_prefix = "/yt-dlp/yt-dlp/releases/download/2025.06.30/";
  release.asset = ytdlp_release_asset();
  release.sums_file = "SHA2-256SUMS";
  // The bytes served as the asset. tampered_body serves program_bytes('t') and expects a mismatch,
  // so the bytes differ by letter.
  release.published = program_bytes('p');
  // The program's line among others that a careless reading could take.
  release.listing = [](const Release& r, std::string_view digest) {
    // The wanted digest sits on the third line. The other lines name yt-dlp, yt-dlp.exe, the asset
    // with ".zip" and with "_old", and carry other digests, so only an exact name match returns
    // it.
    return fmt::format("{0}  yt-dlp\n{1}  yt-dlp.exe\n{2}  {3}\n{1}  {3}.zip\n{0}  {3}_old\n", sha256_hex("other"),
                       sha256_hex("windows"), digest, r.asset);
  };
  return release;
}

class FetchYtdlp : public ReleaseSiteTest {
 protected:
  FetchYtdlp() { release_ = ytdlp_release(); }
  Result<std::string> fetch() { return fetch_with(fetch_ytdlp); }
};

TEST_F(FetchYtdlp, ReplacesAnOlderProgramWithTheVerifiedRelease) {
  write_file(target_ / "yt-dlp", kOldProgram);
  // owner_all leaves the old file at 0700. The later 0755 check therefore shows the fetcher set
  // the mode itself.
  fs::permissions(target_ / "yt-dlp", fs::perms::owner_all);

  auto saved = fetch();

  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(*saved, (target_ / "yt-dlp").string());
  EXPECT_EQ(read_file(target_ / "yt-dlp"), release_.published);
  EXPECT_EQ(file_mode(target_ / "yt-dlp"), 0755u);
  EXPECT_EQ(snapshot(target_).size(), 1u) << "only the program is left in the folder";
}

// The client's defaults: any content type accepted, no user agent, no
// compression asked for; and the checksums come from the tagged release.
TEST_F(FetchYtdlp, AsksTheReleaseAndItsChecksumsWithNoHeaderOfItsOwn) {
  ASSERT_TRUE(fetch());

  std::vector<std::string> paths;
  for (const Json& request : requests()) {
    paths.push_back(request["path"]);
    // Equality over the whole array: any extra header, such as a user agent or an accepted
    // encoding, fails the test for that path.
    Json expected_headers = Json::array({{"Host", fmt::format("127.0.0.1:{}", port_)}, {"Accept", "*/*"}});
    EXPECT_EQ(request["headers"], expected_headers) << request["path"];
  }
  EXPECT_EQ(paths, (std::vector<std::string>{release_.latest_path(), release_.tagged_path(release_.asset),
                                             release_.storage_asset_path(), release_.tagged_path("SHA2-256SUMS"),
                                             release_.storage_sums_path()}));
}

// An update while a download runs: the running yt-dlp goes on with the file
// it started from (the shell reads its script as it goes, so a file
// rewritten in place would show), and the next start gets the new one.
TEST_F(FetchYtdlp, ARunningProgramKeepsItsFileAcrossAnUpdate) {
  // A named FIFO: opening it to read blocks until a writer opens it, so the script waits there
  // while the fetch runs.
  const fs::path gate = release_.folder / "gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  // Far more than the shell reads ahead, so that the last line is read
  // from the file only after the gate opens.
  std::string padding;
  // Each line is 40 bytes, so 2000 lines give 80000 bytes between the read and the final echo.
  for (int i = 0; i < 2000; ++i) padding += "# a line that the shell reads and skips\n";
  write_file(target_ / "yt-dlp",
             fmt::format("#!/bin/sh\nread line < '{}'\n{}echo old yt-dlp finished\n", gate.string(), padding));
  fs::permissions(target_ / "yt-dlp", fs::perms::owner_all);
  platform::SpawnRequest request;
  request.program = target_ / "yt-dlp";
  // Piped so that the script's output can be compared afterwards.
  request.out = Stdio::pipe;
  auto running = platform::spawn(request);
  ASSERT_TRUE(running) << running.error();

  // The script is blocked at the gate meanwhile. The final echo is 80000 bytes further on in the
  // file it opened, so rewriting that file in place would show in its output.
  auto saved = fetch();
  {
    // The line releases the script's read, and the block closes the writer at once.
    std::ofstream open_gate(gate);
    open_gate << "go\n";
  }
  // Reading the pipe to its end before wait collects everything the script printed.
  std::string output = read_to_end(running->stdout_pipe().get());
  auto code = running->wait();

  ASSERT_TRUE(saved) << saved.error().text;
  // Only the old text's last line shows that the script ran its original file to the end.
  EXPECT_EQ(output, "old yt-dlp finished\n");
  EXPECT_TRUE(code && *code == 0);
  EXPECT_EQ(read_file(target_ / "yt-dlp"), release_.published);
}

TEST_F(FetchYtdlp, SavesIntoAnEmptyFolderExecutableWhateverTheUmask) {
  // Under umask 077 a file created with the default mode would lose its group and other bits. The
  // umask is restored before any assertion, so a failure cannot leave it set.
  mode_t old_umask = ::umask(077);
  auto saved = fetch();
  ::umask(old_umask);

  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(read_file(target_ / "yt-dlp"), release_.published);
  EXPECT_EQ(file_mode(target_ / "yt-dlp"), 0755u);
  EXPECT_EQ(snapshot(target_).size(), 1u);
}

TEST_F(FetchYtdlp, FollowsTenRedirects) {
  // latest, 8 hops, tagged, storage: ten redirects in all.
  release_.redirect_latest_through(8);
  auto saved = fetch();
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(read_file(target_ / "yt-dlp"), release_.published);
}

TEST_F(FetchYtdlp, GoesThroughTheProxyThatTheEnvironmentNames) {
  // Per the test's name, the server is then reached through a proxy named by the environment.
  release_.spread_over_hosts_behind_the_proxy();
  auto saved = fetch();
  ASSERT_TRUE(saved) << saved.error().text;
  EXPECT_EQ(read_file(target_ / "yt-dlp"), release_.published);
}

// One failing case, shared by the failure and limit suites.
struct FailureCase {
  std::string name;
  ErrorCode code;
  std::function<void(Release&)> arrange;
  std::string expected;  // the whole text, or its start when `whole` is false
  // When whole is false, the text must also be longer than expected, so the client's own words
  // follow.
  bool whole = true;
  std::string also_contains;  // for texts that end in the client's own words
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// A case that must match the whole error text.
FailureCase exact(std::string name, ErrorCode code, std::function<void(Release&)> arrange, std::string text) {
  return {std::move(name), code, std::move(arrange), std::move(text), true, ""};
}

// A case that must start with `start` and go on past it, optionally containing `also_contains` as
// well.
FailureCase starting(std::string name, ErrorCode code, std::function<void(Release&)> arrange, std::string start,
                     std::string also_contains = "") {
  return {std::move(name), code, std::move(arrange), std::move(start), false, std::move(also_contains)};
}

class FetchYtdlpFailure : public FetchYtdlp, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FetchYtdlpFailure, FailsWithItsTextAndLeavesTheFolderAsItWas) {
  const FailureCase& c = GetParam();
  write_file(target_ / "yt-dlp", kOldProgram);
  fs::permissions(target_ / "yt-dlp", fs::perms::owner_all);
  auto before = snapshot(target_);
  c.arrange(release_);

  auto saved = fetch();

  ASSERT_FALSE(saved) << "saved " << *saved;
  const std::string& text = saved.error().text;
  if (c.whole) {
    EXPECT_EQ(text, c.expected);
  } else {
    EXPECT_TRUE(text.starts_with(c.expected)) << text;
    EXPECT_GT(text.size(), c.expected.size()) << "the client's text is missing";
  }
  // find of an empty string returns 0, so cases without also_contains always pass this check.
  EXPECT_NE(text.find(c.also_contains), std::string::npos) << text;
  // Compared by name for readable output on a mismatch.
  EXPECT_EQ(error_code_name(saved.error().code), error_code_name(c.code)) << text;
  EXPECT_EQ(snapshot(target_), before);
}

const std::string kNoDownload = "Failed to download yt-dlp: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, FetchYtdlpFailure,
    ::testing::Values(
        exact(
            "release_not_found", ErrorCode::http_status,
            [](Release& r) {
              // The very first request fails. The expected text carries no "Failed to download"
              // prefix.
              r.routes[r.latest_path()] = {{"status", 404}, {"body", "Not Found"}};
            },
            "Download failed with status: 404 Not Found"),
        exact(
            "status_without_a_standard_phrase", ErrorCode::http_status,
            [](Release& r) {
              // 599 has no standard reason phrase, so the text shows "<unknown status code>" in
              // its place.
              r.routes[r.latest_path()] = {{"status", 599}};
            },
            "Download failed with status: 599 <unknown status code>"),
        // The status is known from the head; a body cut short does not hide it.
        exact(
            "not_found_at_storage_with_its_body_cut_short", ErrorCode::http_status,
            [](Release& r) {
              // The 404 head arrives in full and only the 4000-byte body is cut, so the status
              // error still wins over a read error.
              r.routes[r.storage_asset_path()] = {{"status", 404}, {"body", std::string(4000, 'x')}, {"cut", true}};
            },
            "Download failed with status: 404 Not Found"),
        starting(
            "eleven_redirects", ErrorCode::network_failed, [](Release& r) { r.redirect_latest_through(9); },
            kNoDownload, "redirects"),
        starting(
            "no_server_listening", ErrorCode::network_failed,
            [](Release& r) {
              // Points at a port that nothing listens on.
              r.options.release_address = fmt::format("https://127.0.0.1:{}{}", unused_port(), r.latest_path());
            },
            kNoDownload),
        starting(
            "certificate_not_trusted", ErrorCode::network_failed, [](Release& r) { r.options.ca_file.reset(); },
            kNoDownload, "certificate"),
        starting(
            "certificate_for_another_host", ErrorCode::network_failed,
            [](Release& r) {
              // The same server reached as localhost. The case expects a certificate error, so the
              // served certificate does not cover that name.
              r.options.release_address = fmt::format("https://localhost:{}{}", r.port, r.latest_path());
            },
            kNoDownload, "certificate"),
        starting(
            "redirect_away_from_https", ErrorCode::network_failed,
            [](Release& r) {
              // Redirects the latest address to plain http, which the client refuses with the
              // scheme quoted in its text.
              r.redirect(r.latest_path(), fmt::format("http://127.0.0.1:{}{}", r.port, r.tagged_path(r.asset)));
            },
            kNoDownload, "\"http\" not supported"),
        starting(
            "body_cut_short", ErrorCode::read_failed,
            [](Release& r) { r.routes[r.storage_asset_path()]["cut"] = true; }, "Failed reading bytes: "),
        exact(
            "tampered_body", ErrorCode::checksum_mismatch, [](Release& r) { r.serve_asset(program_bytes('t')); },
            "Failed to verify yt-dlp: checksum mismatch"),
        exact(
            "checksums_without_the_assets_line", ErrorCode::checksum_mismatch,
            [](Release& r) {
              // Every line carries the right digest, but none names the asset exactly, so no line
              // qualifies.
              r.routes[r.storage_sums_path()]["body"] =
                  fmt::format("{0}  yt-dlp\n{0}  {1}.zip\n{0}  {1}_old\n", sha256_hex(r.published), r.asset);
            },
            fmt::format("Failed to verify yt-dlp: no checksum listed for {}", ytdlp_release_asset())),
        exact(
            "checksums_not_published", ErrorCode::checksum_unavailable,
            [](Release& r) { r.routes.erase(r.storage_sums_path()); },
            "Failed to verify yt-dlp: SHA2-256SUMS answered with status: 404 Not Found"),
        starting(
            "checksums_cut_short", ErrorCode::checksum_unavailable,
            [](Release& r) { r.routes[r.storage_sums_path()]["cut"] = true; },
            "Failed to verify yt-dlp: could not read SHA2-256SUMS: "),
        // The proxy's yes to CONNECT is no response of the server.
        starting(
            "proxy_hangs_up_on_the_storage_host", ErrorCode::network_failed,
            [](Release& r) {
              r.spread_over_hosts_behind_the_proxy();
              // The proxy hangs up on tunnels to storage.test, so only the storage hop fails.
              r.routes["@proxy"]["dead_ends"] = {"storage.test"};
            },
            kNoDownload),
        // Straight to storage: nothing tells which release was downloaded.
        exact(
            "release_of_the_download_unknown", ErrorCode::checksum_unavailable,
            [](Release& r) { r.redirect(r.latest_path(), r.storage_asset_path()); },
            "Failed to verify yt-dlp: the release of the download is unknown")),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The limits that make every fetch end, tightened so that each case takes
// seconds; the shipped limits are the same code with larger figures.
HttpLimits quick_limits() {
  // Each figure shows up in the expected texts: 1000 ms gives "no connection within 1 s", 1024
  // bytes over 2 s gives "less than 1 KiB/s for 2 s", and 1 << 20 = 1048576 gives "larger than 1
  // MiB".
  HttpLimits limits;
  limits.connect_timeout = std::chrono::milliseconds(1000);
  limits.low_speed_bytes = 1024;
  limits.low_speed_time = std::chrono::seconds(2);
  limits.max_body_bytes = std::size_t{1} << 20;
  return limits;
}

class FetchYtdlpLimit : public FetchYtdlp, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FetchYtdlpLimit, EndsWithTheLimitsReasonAndLeavesTheFolderAsItWas) {
  const FailureCase& c = GetParam();
  write_file(target_ / "yt-dlp", kOldProgram);
  auto before = snapshot(target_);
  // The limits are set before arrange, so a case can still change them.
  release_.options.limits = quick_limits();
  c.arrange(release_);

  auto saved = fetch();

  ASSERT_FALSE(saved) << "saved " << *saved;
  EXPECT_EQ(saved.error().text, c.expected);
  EXPECT_EQ(error_code_name(saved.error().code), error_code_name(c.code));
  EXPECT_EQ(snapshot(target_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FetchYtdlpLimit,
    ::testing::Values(exact(
                          "no_answer_to_the_request", ErrorCode::slow_body,
                          [](Release& r) {
                            // No head ever comes. The case expects the speed limit, not the
                            // connect limit, to end it.
                            r.routes[r.latest_path()] = {{"stall_head", true}};
                          },
                          "Failed to download yt-dlp: less than 1 KiB/s for 2 s"),
                      exact(
                          "stall_after_the_head", ErrorCode::slow_body,
                          [](Release& r) {
                            // A 200 head, then no body bytes. The speed limit fires while reading.
                            r.routes[r.storage_asset_path()] = {{"status", 200}, {"stall", true}};
                          },
                          "Failed reading bytes: less than 1 KiB/s for 2 s"),
                      // The proxy agrees to the tunnel and then passes nothing on.
                      exact(
                          "stall_through_the_proxy", ErrorCode::connect_timeout,
                          [](Release& r) {
                            r.spread_over_hosts_behind_the_proxy();
                            // The tunnel opens but passes nothing. The case expects the connect
                            // limit, so a stalled handshake through the proxy counts as no
                            // connection.
                            r.routes["@proxy"]["stalls"] = {"storage.test"};
                          },
                          "Failed to download yt-dlp: no connection within 1 s"),
                      exact(
                          "endless_body", ErrorCode::too_large,
                          [](Release& r) {
                            // A body that never ends is cut off at 1 MiB.
                            r.routes[r.storage_asset_path()] = {{"status", 200}, {"endless", true}};
                          },
                          "Failed reading bytes: larger than 1 MiB"),
                      exact(
                          "announced_body_too_large", ErrorCode::too_large,
                          [](Release& r) {
                            // Announces 1048577 bytes, one byte over the 1048576 limit.
                            r.routes[r.storage_asset_path()] = {{"status", 200}, {"fill", (1 << 20) + 1}};
                          },
                          "Failed reading bytes: larger than 1 MiB"),
                      exact(
                          "endless_checksum_list", ErrorCode::too_large,
                          [](Release& r) {
                            // The same size limit applies to the checksum list, with the verify
                            // prefix.
                            r.routes[r.storage_sums_path()] = {{"status", 200}, {"endless", true}};
                          },
                          "Failed to verify yt-dlp: could not read SHA2-256SUMS: larger than 1 MiB")),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A server whose port takes the connection (the system completes it) but
// that never reads or answers: the TLS handshake waits for ever.
TEST_F(FetchYtdlp, ServerThatNeverGreetsEndsAtTheConnectLimit) {
  // Bound to loopback with port 0 from the zeroed address, so the system picks the port, and
  // getsockname reads it back. The socket listens with a backlog of 8 but never accepts.
  platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener.get(), 8), 0);
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  release_.options.release_address =
      fmt::format("https://127.0.0.1:{}{}", ntohs(address.sin_port), release_.latest_path());
  release_.options.limits = quick_limits();

  auto saved = fetch();

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text, "Failed to download yt-dlp: no connection within 1 s");
  EXPECT_EQ(saved.error().code, ErrorCode::connect_timeout);
  // No old program was written in this test, so the folder must stay empty.
  EXPECT_TRUE(snapshot(target_).empty());
}

// A fetch killed while it saved leaves its hidden temporary file; the next
// fetch of the same tool removes it, whether that fetch succeeds or not,
// but not a file that another running save may still be writing.
TEST_F(FetchYtdlp, SweepsWhatAKilledFetchLeftBehind) {
  // Five minutes back, so these files count as left over, unlike the fresh one written below.
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  // Only the old .yt-dlp.new- file is expected to go. The deno one belongs to another tool, and
  // "notes" lacks the hidden prefix.
  for (const char* name : {".yt-dlp.new-Ab12Cd", ".deno.new-Ef34Gh", "notes.new-Ij56Kl"}) {
    write_file(target_ / name, "half a program");
    fs::last_write_time(target_ / name, long_ago);
  }
  // Written just now, so another save may still be writing it, and it must stay.
  write_file(target_ / ".yt-dlp.new-Mn78Op", "being written now");
  // A 404 makes the fetch fail, which shows that the sweep happens on failure too.
  release_.routes[release_.latest_path()] = {{"status", 404}};

  ASSERT_FALSE(fetch());

  std::vector<std::string> left;
  for (const auto& [name, entry] : snapshot(target_)) left.push_back(name);
  EXPECT_EQ(left, (std::vector<std::string>{".deno.new-Ef34Gh", ".yt-dlp.new-Mn78Op", "notes.new-Ij56Kl"}));
}

// Write failures: the download itself is good, the folder is not.
struct WriteFailureCase {
  std::string name;
  // Receives the release folder, for files kept outside the target, and may change the target path
  // itself.
  std::function<void(const fs::path& folder, fs::path& target)> arrange;
  std::string expected;
  // When set, a per-process cap in bytes on file size while the fetch runs.
  std::optional<rlim_t> file_size_limit;
};

void PrintTo(const WriteFailureCase& c, std::ostream* out) { *out << c.name; }

class FetchYtdlpWriteFailure : public FetchYtdlp, public ::testing::WithParamInterface<WriteFailureCase> {};

// A write that fails part-way, as on a full disk. The limit is the process's
// own and ends with the test.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // With SIGXFSZ ignored, a write past the cap fails with an error instead of the signal ending
    // the process.
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    // Only the soft limit is lowered and the hard limit is kept. active_ records success, so the
    // destructor restores the limit only when it was changed.
    active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    if (active_) ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  bool active() const { return active_; }

 private:
  rlimit old_{};
  // The SIGXFSZ disposition that was in force before, put back by the destructor.
  sighandler_t old_handler_;
  bool active_ = false;
};

TEST_P(FetchYtdlpWriteFailure, FailsWithTheSystemsTextAndLeavesTheFolderAsItWas) {
  const WriteFailureCase& c = GetParam();
  write_file(target_ / "yt-dlp", kOldProgram);
  fs::path target = target_;
  // Only target may change. The before snapshot is taken of target_, the real folder.
  c.arrange(release_.folder, target);
  release_.options.target_dir = target;
  auto before = snapshot(target_);

  std::optional<FileSizeLimit> limit;
  if (c.file_size_limit) {
    limit.emplace(*c.file_size_limit);
    ASSERT_TRUE(limit->active());
  }
  auto saved = fetch();
  // Dropped right after the fetch, so the assertions and snapshots run without the cap.
  limit.reset();

  ASSERT_FALSE(saved) << "saved " << *saved;
  EXPECT_EQ(saved.error().text, c.expected);
  EXPECT_EQ(saved.error().code, ErrorCode::write_failed);
  EXPECT_EQ(snapshot(target_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FetchYtdlpWriteFailure,
    ::testing::Values(WriteFailureCase{"folder_missing", [](const fs::path&, fs::path& target) { target /= "missing"; },
                                       "Failed writing binary: No such file or directory (os error 2)", std::nullopt},
                      WriteFailureCase{"folder_is_a_file",
                                       [](const fs::path& folder, fs::path& target) {
                                         // A plain file stands where the folder should be, giving
                                         // ENOTDIR.
                                         target = folder / "not-a-folder";
                                         write_file(target, "x");
                                       },
                                       "Failed writing binary: Not a directory (os error 20)", std::nullopt},
                      WriteFailureCase{"name_taken_by_a_folder",
                                       [](const fs::path&, fs::path& target) {
                                         fs::remove(target / "yt-dlp");
                                         // The program's name becomes a folder with a file inside,
                                         // so writing the program there gives EISDIR.
                                         fs::create_directory(target / "yt-dlp");
                                         write_file(target / "yt-dlp" / "keep", "x");
                                       },
                                       "Failed writing binary: Is a directory (os error 21)", std::nullopt},
                      WriteFailureCase{"disk_full_part_way", [](const fs::path&, fs::path&) {},
                                       "Failed writing binary: File too large (os error 27)", 64 * 1024}),
    [](const ::testing::TestParamInfo<WriteFailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tovira

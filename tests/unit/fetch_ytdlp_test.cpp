// The yt-dlp fetcher against a local HTTPS server that plays the release
// site: a "latest" address redirecting to a tagged release, whose assets
// redirect again to a storage host, with SHA2-256SUMS beside them.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "core/json.hpp"
#include "platform/platform.hpp"
#include "tools/sha256.hpp"
#include "tools/ytdlp_fetch.hpp"

namespace tovira {
namespace {

namespace fs = std::filesystem;
using platform::Stdio;

std::string read_to_end(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

unsigned file_mode(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Name -> content and mode of each entry; what a failed fetch must leave as it was.
std::map<std::string, std::pair<std::string, unsigned>> snapshot(const fs::path& dir) {
  std::map<std::string, std::pair<std::string, unsigned>> entries;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(dir, error)) {
    std::string content = entry.is_directory() ? "<folder>" : read_file(entry.path());
    entries[fs::relative(entry.path(), dir).string()] = {content, file_mode(entry.path())};
  }
  return entries;
}

// Runs a program to its end and fails the test, with the program's
// complaints, when it does not succeed.
void run(const std::string& program, std::vector<std::string> args) {
  platform::SpawnRequest request;
  request.program = program;
  request.args = std::move(args);
  request.out = Stdio::null_device;
  request.err = Stdio::pipe;
  auto child = platform::spawn(request);
  ASSERT_TRUE(child) << child.error();
  std::string complaints = read_to_end(child->stderr_pipe().get());
  auto code = child->wait();
  ASSERT_TRUE(code && *code == 0) << program << " failed: " << complaints;
}

// A port on 127.0.0.1 that nothing listens on.
int unused_port() {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  EXPECT_EQ(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  return ntohs(address.sin_port);
}

// Bytes that stand in for the program: large enough to arrive in many
// pieces, and different at every offset so that a cut or a shift shows.
std::string program_bytes(char seed) {
  std::string bytes(256 * 1024, '\0');
  std::uint32_t state = 2166136261u ^ static_cast<unsigned char>(seed);
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

constexpr std::string_view kLatest = "/yt-dlp/yt-dlp/releases/latest/download/";
constexpr std::string_view kTagged = "/yt-dlp/yt-dlp/releases/download/2025.06.30/";
constexpr std::string_view kOldProgram = "#!/bin/sh\necho old yt-dlp\n";

// One release as the server publishes it; a test changes what it needs
// and publishes again.
struct Release {
  fs::path folder;  // the test's own files
  int port = 0;
  int proxy_port = 0;
  bool through_proxy = false;  // names the server's proxy in the environment
  std::string asset{ytdlp_release_asset()};
  std::string program = program_bytes('p');
  Json routes = Json::object();
  FetchOptions options;

  std::string address(std::string_view path) const { return fmt::format("https://127.0.0.1:{}{}", port, path); }
  std::string latest_path() const { return fmt::format("{}{}", kLatest, asset); }
  std::string tagged_path(std::string_view file) const { return fmt::format("{}{}", kTagged, file); }
  // The storage host's addresses name no file in their path.
  std::string storage_asset_path() const { return fmt::format("/storage/7731?sig=a1&filename={}", asset); }
  std::string storage_sums_path() const { return "/storage/7732?sig=b2&filename=SHA2-256SUMS"; }

  std::string sums_listing(std::string_view asset_hash) const {
    return fmt::format("{0}  yt-dlp\n{1}  yt-dlp.exe\n{2}  {3}\n{1}  {3}.zip\n{0}  {3}_old\n", sha256_hex("other"),
                       sha256_hex("windows"), asset_hash, asset);
  }

  void redirect(const std::string& from, const std::string& to) { routes[from] = {{"status", 302}, {"location", to}}; }

  // latest -> `hops` further redirects -> tagged asset -> storage.
  void redirect_latest_through(int hops) {
    std::string from = latest_path();
    for (int i = 1; i <= hops; ++i) {
      std::string hop = fmt::format("/hop/{}", i);
      redirect(from, hop);
      from = hop;
    }
    redirect(from, tagged_path(asset));
  }

  void serve_program(std::string_view bytes) {
    write_file(folder / "program", bytes);
    routes[storage_asset_path()] = {{"status", 200}, {"body_file", (folder / "program").string()}};
  }

  void build() {
    redirect_latest_through(0);
    redirect(tagged_path(asset), storage_asset_path());
    serve_program(program);
    redirect(tagged_path("SHA2-256SUMS"), storage_sums_path());
    routes[storage_sums_path()] = {{"status", 200}, {"body", sums_listing(sha256_hex(program))}};
  }

  // As on the real site: the tagged release and the storage are other hosts,
  // names that only the proxy knows. Each host gets a CONNECT of its own.
  void spread_over_hosts_behind_the_proxy() {
    through_proxy = true;
    auto on = [this](std::string_view host, const std::string& path) {
      return fmt::format("https://{}:{}{}", host, port, path);
    };
    redirect(latest_path(), on("release.test", tagged_path(asset)));
    redirect(tagged_path(asset), on("storage.test", storage_asset_path()));
    redirect(tagged_path("SHA2-256SUMS"), on("storage.test", storage_sums_path()));
  }
};

// The proxy variables as the test wants them, whatever the machine sets;
// restored afterwards.
class ProxyEnvironment {
 public:
  ProxyEnvironment() {
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
  }
  ~ProxyEnvironment() {
    for (const char* name : kNames) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::vector<std::pair<std::string, std::string>> saved_;
};

class FetchYtdlp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "tovira-fetch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    make_certificates();
    write_file(routes_file(), "{}");

    platform::SpawnRequest request;
    request.program = TOVIRA_TEST_PYTHON;
    request.args = {"-I",
                    "-S",
                    TOVIRA_RELEASE_SERVER,
                    (root_ / "server.pem").string(),
                    (root_ / "server.key").string(),
                    routes_file().string(),
                    requests_file().string()};
    request.out = Stdio::pipe;
    auto child = platform::spawn(request);
    ASSERT_TRUE(child) << child.error();
    server_.emplace(std::move(*child));
    std::string line;
    char c = 0;
    while (::read(server_->stdout_pipe().get(), &c, 1) == 1 && c != '\n') line.push_back(c);
    std::istringstream ports(line);
    ports >> port_ >> proxy_port_;
    ASSERT_GT(proxy_port_, 0) << "the release server did not start: " << line;
  }

  static void TearDownTestSuite() {
    if (server_) {
      ::kill(server_->pid(), SIGTERM);
      (void)server_->wait();
      server_.reset();
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void SetUp() override {
    ASSERT_GT(port_, 0);
    static int counter = 0;
    release_.folder = root_ / fmt::format("test-{}", ++counter);
    target_ = release_.folder / "bin";
    fs::create_directories(target_);
    release_.port = port_;
    release_.proxy_port = proxy_port_;
    release_.build();
    release_.options.release_address = release_.address(release_.latest_path());
    release_.options.ca_file = root_ / "ca.pem";
    release_.options.target_dir = target_;
  }

  std::expected<std::string, std::string> fetch() {
    write_file(routes_file(), release_.routes.dump());
    write_file(requests_file(), "");
    ProxyEnvironment environment;
    if (release_.through_proxy) ::setenv("https_proxy", fmt::format("http://127.0.0.1:{}", proxy_port_).c_str(), 1);
    return fetch_ytdlp(release_.options);
  }

  static fs::path routes_file() { return root_ / "routes.json"; }
  static fs::path requests_file() { return root_ / "requests.jsonl"; }

  // The requests that the server received, in order.
  static std::vector<Json> requests() {
    std::vector<Json> out;
    std::istringstream lines(read_file(requests_file()));
    for (std::string line; std::getline(lines, line);) out.push_back(Json::parse(line));
    return out;
  }

  static void make_certificates() {
    const std::string openssl = TOVIRA_TEST_OPENSSL;
    auto at = [](const char* name) { return (root_ / name).string(); };
    run(openssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
                  "-subj", "/CN=Tovira Test CA", "-keyout", at("ca.key"), "-out", at("ca.pem")});
    run(openssl, {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
                  "/CN=127.0.0.1", "-keyout", at("server.key"), "-out", at("server.csr")});
    write_file(root_ / "server.ext", "subjectAltName=IP:127.0.0.1,DNS:release.test,DNS:storage.test\n");
    run(openssl, {"x509", "-req", "-in", at("server.csr"), "-CA", at("ca.pem"), "-CAkey", at("ca.key"),
                  "-CAcreateserial", "-days", "2", "-extfile", at("server.ext"), "-out", at("server.pem")});
  }

  static inline fs::path root_;
  static inline std::optional<platform::Child> server_;
  static inline int port_ = 0;
  static inline int proxy_port_ = 0;
  Release release_;
  fs::path target_;
};

TEST_F(FetchYtdlp, ReplacesAnOlderProgramWithTheVerifiedRelease) {
  write_file(target_ / "yt-dlp", kOldProgram);
  fs::permissions(target_ / "yt-dlp", fs::perms::owner_all);

  auto saved = fetch();

  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, (target_ / "yt-dlp").string());
  EXPECT_EQ(read_file(target_ / "yt-dlp"), release_.program);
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
    Json expected_headers = Json::array({{"Host", fmt::format("127.0.0.1:{}", port_)}, {"Accept", "*/*"}});
    EXPECT_EQ(request["headers"], expected_headers) << request["path"];
  }
  EXPECT_EQ(paths, (std::vector<std::string>{release_.latest_path(), release_.tagged_path(release_.asset),
                                             release_.storage_asset_path(), release_.tagged_path("SHA2-256SUMS"),
                                             release_.storage_sums_path()}));
}

TEST_F(FetchYtdlp, SavesIntoAnEmptyFolderExecutableWhateverTheUmask) {
  mode_t old_umask = ::umask(077);
  auto saved = fetch();
  ::umask(old_umask);

  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_file(target_ / "yt-dlp"), release_.program);
  EXPECT_EQ(file_mode(target_ / "yt-dlp"), 0755u);
  EXPECT_EQ(snapshot(target_).size(), 1u);
}

TEST_F(FetchYtdlp, FollowsTenRedirects) {
  // latest, 8 hops, tagged, storage: ten redirects in all.
  release_.redirect_latest_through(8);
  auto saved = fetch();
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_file(target_ / "yt-dlp"), release_.program);
}

TEST_F(FetchYtdlp, GoesThroughTheProxyThatTheEnvironmentNames) {
  release_.spread_over_hosts_behind_the_proxy();
  auto saved = fetch();
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_file(target_ / "yt-dlp"), release_.program);
}

struct FailureCase {
  std::string name;
  std::function<void(Release&)> arrange;
  std::string expected;  // the whole text, or its start when `whole` is false
  bool whole = true;
  std::string also_contains;  // for texts that end in the client's own words
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

FailureCase exact(std::string name, std::function<void(Release&)> arrange, std::string text) {
  return {std::move(name), std::move(arrange), std::move(text), true, ""};
}

FailureCase starting(std::string name, std::function<void(Release&)> arrange, std::string start,
                     std::string also_contains = "") {
  return {std::move(name), std::move(arrange), std::move(start), false, std::move(also_contains)};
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
  if (c.whole) {
    EXPECT_EQ(saved.error(), c.expected);
  } else {
    EXPECT_TRUE(saved.error().starts_with(c.expected)) << saved.error();
    EXPECT_GT(saved.error().size(), c.expected.size()) << "the client's text is missing";
  }
  EXPECT_NE(saved.error().find(c.also_contains), std::string::npos) << saved.error();
  EXPECT_EQ(snapshot(target_), before);
}

const std::string kNoDownload = "Failed to download yt-dlp: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, FetchYtdlpFailure,
    ::testing::Values(
        exact(
            "release_not_found",
            [](Release& r) {
              r.routes[r.latest_path()] = {{"status", 404}, {"body", "Not Found"}};
            },
            "Download failed with status: 404 Not Found"),
        exact(
            "status_without_a_standard_phrase",
            [](Release& r) {
              r.routes[r.latest_path()] = {{"status", 599}};
            },
            "Download failed with status: 599 <unknown status code>"),
        // The status is known from the head; a body cut short does not hide it.
        exact(
            "not_found_at_storage_with_its_body_cut_short",
            [](Release& r) {
              r.routes[r.storage_asset_path()] = {{"status", 404}, {"body", std::string(4000, 'x')}, {"cut", true}};
            },
            "Download failed with status: 404 Not Found"),
        starting(
            "eleven_redirects", [](Release& r) { r.redirect_latest_through(9); }, kNoDownload, "redirects"),
        starting(
            "no_server_listening",
            [](Release& r) {
              r.options.release_address = fmt::format("https://127.0.0.1:{}{}", unused_port(), r.latest_path());
            },
            kNoDownload),
        starting(
            "certificate_not_trusted", [](Release& r) { r.options.ca_file.reset(); }, kNoDownload, "certificate"),
        starting(
            "certificate_for_another_host",
            [](Release& r) {
              r.options.release_address = fmt::format("https://localhost:{}{}", r.port, r.latest_path());
            },
            kNoDownload, "certificate"),
        starting(
            "redirect_away_from_https",
            [](Release& r) {
              r.redirect(r.latest_path(), fmt::format("http://127.0.0.1:{}{}", r.port, r.tagged_path(r.asset)));
            },
            kNoDownload, "\"http\" not supported"),
        starting(
            "body_cut_short", [](Release& r) { r.routes[r.storage_asset_path()]["cut"] = true; },
            "Failed reading bytes: "),
        exact(
            "tampered_body", [](Release& r) { r.serve_program(program_bytes('t')); },
            "Failed to verify yt-dlp: checksum mismatch"),
        exact(
            "checksums_without_the_assets_line",
            [](Release& r) {
              r.routes[r.storage_sums_path()]["body"] =
                  fmt::format("{0}  yt-dlp\n{0}  {1}.zip\n{0}  {1}_old\n", sha256_hex(r.program), r.asset);
            },
            fmt::format("Failed to verify yt-dlp: no checksum listed for {}", ytdlp_release_asset())),
        exact(
            "checksums_not_published", [](Release& r) { r.routes.erase(r.storage_sums_path()); },
            "Failed to verify yt-dlp: SHA2-256SUMS answered with status: 404 Not Found"),
        starting(
            "checksums_cut_short", [](Release& r) { r.routes[r.storage_sums_path()]["cut"] = true; },
            "Failed to verify yt-dlp: could not read SHA2-256SUMS: "),
        // The proxy's yes to CONNECT is no response of the server.
        starting(
            "proxy_hangs_up_on_the_storage_host",
            [](Release& r) {
              r.spread_over_hosts_behind_the_proxy();
              r.routes["@proxy"]["dead_ends"] = {"storage.test"};
            },
            kNoDownload),
        // Straight to storage: nothing tells which release was downloaded.
        exact(
            "release_of_the_download_unknown", [](Release& r) { r.redirect(r.latest_path(), r.storage_asset_path()); },
            "Failed to verify yt-dlp: the release of the download is unknown")),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Write failures: the download itself is good, the folder is not.
struct WriteFailureCase {
  std::string name;
  std::function<void(const fs::path& folder, fs::path& target)> arrange;
  std::string expected;
  std::optional<rlim_t> file_size_limit;
};

void PrintTo(const WriteFailureCase& c, std::ostream* out) { *out << c.name; }

class FetchYtdlpWriteFailure : public FetchYtdlp, public ::testing::WithParamInterface<WriteFailureCase> {};

// A write that fails part-way, as on a full disk. The limit is the process's
// own and ends with the test.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    if (active_) ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  bool active() const { return active_; }

 private:
  rlimit old_{};
  sighandler_t old_handler_;
  bool active_ = false;
};

TEST_P(FetchYtdlpWriteFailure, FailsWithTheSystemsTextAndLeavesTheFolderAsItWas) {
  const WriteFailureCase& c = GetParam();
  write_file(target_ / "yt-dlp", kOldProgram);
  fs::path target = target_;
  c.arrange(release_.folder, target);
  release_.options.target_dir = target;
  auto before = snapshot(target_);

  std::optional<FileSizeLimit> limit;
  if (c.file_size_limit) {
    limit.emplace(*c.file_size_limit);
    ASSERT_TRUE(limit->active());
  }
  auto saved = fetch();
  limit.reset();

  ASSERT_FALSE(saved) << "saved " << *saved;
  EXPECT_EQ(saved.error(), c.expected);
  EXPECT_EQ(snapshot(target_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FetchYtdlpWriteFailure,
    ::testing::Values(WriteFailureCase{"folder_missing", [](const fs::path&, fs::path& target) { target /= "missing"; },
                                       "Failed writing binary: No such file or directory (os error 2)", std::nullopt},
                      WriteFailureCase{"folder_is_a_file",
                                       [](const fs::path& folder, fs::path& target) {
                                         target = folder / "not-a-folder";
                                         write_file(target, "x");
                                       },
                                       "Failed writing binary: Not a directory (os error 20)", std::nullopt},
                      WriteFailureCase{"name_taken_by_a_folder",
                                       [](const fs::path&, fs::path& target) {
                                         fs::remove(target / "yt-dlp");
                                         fs::create_directory(target / "yt-dlp");
                                         write_file(target / "yt-dlp" / "keep", "x");
                                       },
                                       "Failed writing binary: Is a directory (os error 21)", std::nullopt},
                      WriteFailureCase{"disk_full_part_way", [](const fs::path&, fs::path&) {},
                                       "Failed writing binary: File too large (os error 27)", 64 * 1024}),
    [](const ::testing::TestParamInfo<WriteFailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tovira

// The local HTTPS server that plays a project's release site for the
// fetcher's tests (tests/support/release_server.py), the fixture that runs it,
// and the file helpers those tests share.
#pragma once

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "platform/child_process.hpp"
#include "platform/platform.hpp"
#include "tools/release_fetch.hpp"
#include "tools/sha256.hpp"

namespace tovira::release_site {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline unsigned file_mode(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Name -> content and mode of each entry; what a failed fetch must leave as it was.
inline std::map<std::string, std::pair<std::string, unsigned>> snapshot(const fs::path& dir) {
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
inline void run(const std::string& program, std::vector<std::string> args) {
  platform::ChildRequest request;
  request.program = program;
  request.args = std::move(args);
  std::string complaints;
  request.on_stderr_line = [&](std::string_view line) { complaints.append(line).append("\n"); };
  auto result = platform::run_child(request);
  ASSERT_TRUE(result.succeeded()) << program << " failed (" << result.describe() << "): " << complaints;
}

// A port on 127.0.0.1 that nothing listens on.
inline int unused_port() {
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
inline std::string program_bytes(char seed) {
  std::string bytes(256 * 1024, '\0');
  std::uint32_t state = 2166136261u ^ static_cast<unsigned char>(seed);
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}
// One release as the server plays it: a "latest" address redirecting to a
// tagged release, whose files redirect again to a storage host, with the
// checksum list beside the asset. A test changes what it needs and the
// fixture publishes it.
struct Release {
  fs::path folder;  // the test's own files
  int port = 0;
  int proxy_port = 0;
  bool through_proxy = false;  // names the server's proxy in the environment
  std::string latest_prefix;   // "/OWNER/NAME/releases/latest/download/"
  std::string tagged_prefix;   // "/OWNER/NAME/releases/download/TAG/"
  std::string asset;
  std::string sums_file;
  std::string published;  // the asset's bytes
  // The checksum list's text for the asset's digest.
  std::function<std::string(const Release&, std::string_view digest)> listing;
  Json routes = Json::object();
  FetchOptions options;

  std::string address(std::string_view path) const { return fmt::format("https://127.0.0.1:{}{}", port, path); }
  std::string latest_path() const { return latest_prefix + asset; }
  std::string tagged_path(std::string_view file) const { return fmt::format("{}{}", tagged_prefix, file); }
  // The storage host's addresses name no file in their path.
  std::string storage_asset_path() const { return fmt::format("/storage/7731?sig=a1&filename={}", asset); }
  std::string storage_sums_path() const { return fmt::format("/storage/7732?sig=b2&filename={}", sums_file); }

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

  // Serves `bytes` as the asset (the checksum list stays as it was).
  void serve_asset(std::string_view bytes) {
    write_file(folder / "asset", bytes);
    routes[storage_asset_path()] = {{"status", 200}, {"body_file", (folder / "asset").string()}};
  }

  void list_checksum(std::string_view digest) {
    routes[storage_sums_path()] = {{"status", 200}, {"body", listing(*this, digest)}};
  }

  void build() {
    redirect_latest_through(0);
    redirect(tagged_path(asset), storage_asset_path());
    serve_asset(published);
    redirect(tagged_path(sums_file), storage_sums_path());
    list_checksum(sha256_hex(published));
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
    redirect(tagged_path(sums_file), on("storage.test", storage_sums_path()));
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

// Starts the server once per suite. A derived fixture sets `release_` up in
// its constructor and fetches with fetch_with(its fetcher).
class ReleaseSiteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "tovira-fetch-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    make_certificates();
    write_file(routes_file(), "{}");

    platform::ChildRequest request;
    request.program = TOVIRA_TEST_PYTHON;
    request.args = {"-I",
                    "-S",
                    TOVIRA_RELEASE_SERVER,
                    (root_ / "server.pem").string(),
                    (root_ / "server.key").string(),
                    routes_file().string(),
                    requests_file().string()};
    // It serves until the suite ends; its first line names its two ports
    // (an empty line stands for a server that ended before it said them).
    struct FirstLine {
      std::promise<std::string> promise;
      bool told = false;
      void tell(std::string_view line) {
        if (!std::exchange(told, true)) promise.set_value(std::string(line));
      }
    };
    auto first_line = std::make_shared<FirstLine>();
    auto ports_line = first_line->promise.get_future();
    request.on_stdout_line = [first_line](std::string_view line) { first_line->tell(line); };
    request.stop_grace = std::chrono::seconds(2);
    server_stop_ = platform::ChildStop();
    server_ = std::thread([request = std::move(request), first_line] {
      auto result = platform::run_child(request, server_stop_);
      first_line->tell("");
      if (!result.stop_requested) ADD_FAILURE() << "the release server ended: " << result.describe();
    });
    const std::string line = ports_line.get();
    std::istringstream ports(line);
    ports >> port_ >> proxy_port_;
    ASSERT_GT(proxy_port_, 0) << "the release server did not start: " << line;
  }

  static void TearDownTestSuite() {
    if (server_.joinable()) {
      server_stop_.request();
      server_.join();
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

  using Fetcher = Result<std::string> (*)(const FetchOptions&);

  Result<std::string> fetch_with(Fetcher fetcher) {
    write_file(routes_file(), release_.routes.dump());
    write_file(requests_file(), "");
    ProxyEnvironment environment;
    if (release_.through_proxy) ::setenv("https_proxy", fmt::format("http://127.0.0.1:{}", proxy_port_).c_str(), 1);
    return fetcher(release_.options);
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
  static inline std::thread server_;
  static inline platform::ChildStop server_stop_;
  static inline int port_ = 0;
  static inline int proxy_port_ = 0;
  Release release_;
  fs::path target_;
};

}  // namespace tovira::release_site

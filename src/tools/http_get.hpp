// One blocking HTTPS GET through libcurl with the library's own defaults:
// redirects followed (at most 10, HTTPS only), the server's certificate and
// name verified, proxies taken from the environment, and no header, user
// agent or time limit of our own.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovira {

struct HttpGetOptions {
  // Trust only this certificate authority instead of the system's (tests).
  std::optional<std::filesystem::path> ca_file;
};

struct HttpResponse {
  long status = 0;  // of the final response, after redirects
  std::string body;
  // Set when the final response's head arrived but its body did not arrive
  // whole; the client's text. `body` then holds what came.
  std::optional<std::string> body_error;
  // Every address requested, in order: the one asked for, then each
  // redirect target.
  std::vector<std::string> addresses;
};

// Fails with the client's text when no final response head was received
// (name resolution, connection, TLS, too many redirects and the like).
std::expected<HttpResponse, std::string> http_get(const std::string& address, const HttpGetOptions& options = {});

}  // namespace tovira

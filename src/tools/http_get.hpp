// One blocking HTTPS GET through libcurl with the library's own defaults:
// redirects followed (at most 10, HTTPS only), the server's certificate and
// name verified, proxies taken from the environment, no header or user agent
// of our own. What it adds are limits, so that every fetch ends: a server or
// proxy that accepts and then says nothing, or streams without end, would
// otherwise hold the caller (and its memory) for ever.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace tovira {

struct HttpLimits {
  // Name resolution, TCP, a proxy's CONNECT and the TLS handshake together.
  std::chrono::milliseconds connect_timeout{15'000};
  // Once connected: fail when fewer than `low_speed_bytes` arrive per second
  // over `low_speed_time` (a server that answers nothing counts as 0).
  long low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{30};
  // The largest body kept, announced or not.
  std::size_t max_body_bytes = std::size_t{256} << 20;
};

struct HttpGetOptions {
  // Trust only this certificate authority instead of the system's (tests).
  std::optional<std::filesystem::path> ca_file;
  HttpLimits limits;
};

struct HttpResponse {
  long status = 0;  // of the final response, after redirects
  std::string body;
  // Set when the final response's head arrived but its body did not arrive
  // whole; the client's text. `body` then holds what came.
  std::optional<Error> body_error;
  // Every address requested, in order: the one asked for, then each
  // redirect target.
  std::vector<std::string> addresses;
};

// Fails with the client's text when no final response head was received
// (name resolution, connection, TLS, too many redirects and the like;
// network_failed). A limit that ends the transfer gives a text of its own
// naming the limit and a code of its own: "no connection within 15 s"
// (connect_timeout), "less than 1 KiB/s for 30 s" (slow_body), "larger than
// 256 MiB" (too_large). A body cut short otherwise is read_failed.
Result<HttpResponse> http_get(const std::string& address, const HttpGetOptions& options = {});

}  // namespace tovira

#include "tools/http_get.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/ascii.hpp"

namespace tovira {
namespace {

struct EasyCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

// curl_easy_init would initialise the library on first use, but that is not
// safe while other threads may do the same; do it once, explicitly.
CURLcode global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

// What the callbacks learn while one transfer runs. They must not throw into
// libcurl, so an allocation failure is recorded here and the transfer aborted.
struct Transfer {
  CURL* curl = nullptr;
  HttpResponse response;
  long head_status = 0;
  bool head_has_location = false;
  std::optional<std::uintmax_t> head_length;  // Content-Length, when announced
  // The status of the first head that is neither informational nor a
  // redirect that will be followed: from then on, a failure is one of the
  // body, not of the request.
  std::optional<long> final_status;
  bool out_of_memory = false;
  std::size_t max_body_bytes = 0;
  bool too_large = false;
  // Whether the current request has its connection (TLS included): a time
  // limit that strikes before that is the connect limit, after it the speed
  // limit.
  bool connected = false;
  // When the current request began to connect.
  std::chrono::steady_clock::time_point connecting_since = std::chrono::steady_clock::now();
};

// "HTTP/1.1 404 Not Found" or "HTTP/2 404": the three digits after the
// first space; 0 when the line does not have them.
long parse_status(std::string_view line) {
  auto space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long status = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

// The digits of a Content-Length value; nullopt when it is not one number.
std::optional<std::uintmax_t> parse_length(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
  std::uintmax_t length = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (value.empty() || error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return length;
}

void on_status_line(Transfer& transfer, std::string_view line) {
  transfer.head_status = parse_status(line);
  transfer.head_has_location = false;
  transfer.head_length.reset();
  transfer.final_status.reset();
  // libcurl moves its effective address to each redirect target before
  // sending that request, so this is the address that this head answers.
  char* address = nullptr;
  if (curl_easy_getinfo(transfer.curl, CURLINFO_EFFECTIVE_URL, &address) != CURLE_OK || address == nullptr) return;
  auto& addresses = transfer.response.addresses;
  if (addresses.empty() || addresses.back() != address) addresses.emplace_back(address);
}

void on_head_end(Transfer& transfer) {
  long status = transfer.head_status;
  bool informational = status < 200;
  bool followed_redirect = status >= 300 && status < 400 && transfer.head_has_location;
  if (!informational && !followed_redirect) transfer.final_status = status;
  // The redirect target may be another host, with a connection still to make.
  if (followed_redirect) {
    transfer.connected = false;
    transfer.connecting_since = std::chrono::steady_clock::now();
  }
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  try {
    if (line.starts_with("HTTP/")) {
      on_status_line(transfer, line);
    } else if (line == "\r\n" || line == "\n") {
      on_head_end(transfer);
      // A body announced too large is refused before any of it comes.
      if (transfer.final_status && transfer.head_length > transfer.max_body_bytes) {
        transfer.too_large = true;
        return 0;
      }
    } else if (starts_with_ignoring_ascii_case(line, "location:")) {
      transfer.head_has_location = true;
    } else if (starts_with_ignoring_ascii_case(line, "content-length:")) {
      transfer.head_length = parse_length(line.substr(15));
    }
  } catch (...) {
    transfer.out_of_memory = true;
    return 0;
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (length > transfer.max_body_bytes - transfer.response.body.size()) {
    transfer.too_large = true;
    return 0;
  }
  try {
    transfer.response.body.append(data, length);
  } catch (...) {
    transfer.out_of_memory = true;
    return 0;
  }
  return length;
}

// Called once a request has its connection and is about to be sent.
int on_request_ready(void* user, char*, char*, int, int) noexcept {
  static_cast<Transfer*>(user)->connected = true;
  return CURL_PREREQFUNC_OK;
}

// 1048576 -> "1 MiB", 1024 -> "1 KiB", 1000 -> "1000 bytes".
std::string size_text(std::size_t bytes) {
  if (bytes != 0 && bytes % (std::size_t{1} << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  if (bytes != 0 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

std::string seconds_text(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return fmt::format("{} s", duration.count() / 1000);
  return fmt::format("{} ms", duration.count());
}

std::string error_text(CURLcode code, const char* buffer) {
  std::string_view text(buffer);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.empty()) return curl_easy_strerror(code);
  return std::string(text);
}

class OptionSetter {
 public:
  explicit OptionSetter(CURL* curl) : curl_(curl) {}
  template <typename Value>
  OptionSetter& set(CURLoption option, Value value) {
    if (result_ == CURLE_OK) result_ = curl_easy_setopt(curl_, option, value);
    return *this;
  }
  CURLcode result() const { return result_; }

 private:
  CURL* curl_;
  CURLcode result_ = CURLE_OK;
};

}  // namespace

Result<HttpResponse> http_get(const std::string& address, const HttpGetOptions& options) {
  if (CURLcode code = global_init(); code != CURLE_OK) {
    return fail(ErrorCode::network_failed, std::string(curl_easy_strerror(code)));
  }
  // Declared before the handle: libcurl may use both until it is cleaned up.
  Transfer transfer;
  char error_buffer[CURL_ERROR_SIZE] = {};
  EasyHandle curl(curl_easy_init());
  if (!curl) return fail(ErrorCode::network_failed, std::string("could not create an HTTP client"));
  transfer.curl = curl.get();
  const HttpLimits& limits = options.limits;
  transfer.max_body_bytes = limits.max_body_bytes;
  OptionSetter setter(curl.get());
  setter.set(CURLOPT_ERRORBUFFER, error_buffer)
      .set(CURLOPT_URL, address.c_str())
      .set(CURLOPT_FOLLOWLOCATION, 1L)
      .set(CURLOPT_MAXREDIRS, 10L)
      // Whatever arrives is trusted only as far as TLS vouches for the
      // address it came from, so a redirect must not leave HTTPS.
      .set(CURLOPT_PROTOCOLS_STR, "https")
      .set(CURLOPT_REDIR_PROTOCOLS_STR, "https")
      // A proxy's answer to CONNECT (sent again for each host that a
      // redirect leads to) is not the server's response; keeping it out of
      // the header callback keeps it from counting as the final head.
      .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
      .set(CURLOPT_HEADERFUNCTION, on_header)
      .set(CURLOPT_HEADERDATA, &transfer)
      .set(CURLOPT_WRITEFUNCTION, on_body)
      .set(CURLOPT_WRITEDATA, &transfer)
      .set(CURLOPT_PREREQFUNCTION, on_request_ready)
      .set(CURLOPT_PREREQDATA, &transfer)
      .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()))
      .set(CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes)
      .set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.low_speed_time.count()));
  if (options.ca_file) setter.set(CURLOPT_CAINFO, options.ca_file->c_str());
  if (setter.result() != CURLE_OK) {
    return fail(ErrorCode::network_failed, std::string(curl_easy_strerror(setter.result())));
  }

  transfer.connecting_since = std::chrono::steady_clock::now();
  CURLcode code = curl_easy_perform(curl.get());
  // libcurl checks its connect deadline between handshake steps; when the
  // deadline passes while OpenSSL waits, it may report the handshake's own
  // error instead of a timeout. Either way no connection came in time.
  const bool connect_deadline_passed =
      !transfer.connected && std::chrono::steady_clock::now() - transfer.connecting_since >= limits.connect_timeout;
  std::optional<Error> failure;
  // Without a final head, a failure is one of the request; with it, of the
  // body.
  const ErrorCode other = transfer.final_status ? ErrorCode::read_failed : ErrorCode::network_failed;
  if (transfer.out_of_memory) {
    failure = Error{other, "out of memory"};
  } else if (transfer.too_large) {
    failure = Error{ErrorCode::too_large, fmt::format("larger than {}", size_text(limits.max_body_bytes))};
  } else if (code != CURLE_OK &&
             (connect_deadline_passed || (code == CURLE_OPERATION_TIMEDOUT && !transfer.connected))) {
    failure =
        Error{ErrorCode::connect_timeout, fmt::format("no connection within {}", seconds_text(limits.connect_timeout))};
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    failure = Error{ErrorCode::slow_body,
                    fmt::format("less than {}/s for {}", size_text(static_cast<std::size_t>(limits.low_speed_bytes)),
                                seconds_text(limits.low_speed_time))};
  } else if (code != CURLE_OK) {
    failure = Error{other, error_text(code, error_buffer)};
  }

  if (!failure && !transfer.final_status) {
    // A redirect that libcurl chose not to follow is the final response.
    long status = 0;
    if (curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 0) {
      transfer.final_status = status;
    } else {
      failure = Error{ErrorCode::network_failed, "the server sent no response"};
    }
  }
  if (!transfer.final_status) return std::unexpected(std::move(*failure));
  HttpResponse response = std::move(transfer.response);
  response.status = *transfer.final_status;
  response.body_error = std::move(failure);
  return response;
}

}  // namespace tovira

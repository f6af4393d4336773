/*
 * Checks and opens outside addresses. is_openable_address accepts an address without control
 * characters whose scheme is one of four. open_address refuses any other address before calling
 * platform::open_uri, and run_open_url serves the open_url command through them.
 */
#include "app/desktop/opener.hpp"

#include <fmt/format.h>

#include <array>

#include "app/args.hpp"
#include "core/ascii.hpp"
#include "platform/platform.hpp"

namespace tovira::desktop {
namespace {

constexpr std::array<std::string_view, 4> kOpenableSchemes{"http", "https", "mailto", "tel"};

}  // namespace

bool is_openable_address(std::string_view uri) {
  // Any byte below 0x20 or equal to 0x7f rejects the address, for example an embedded newline.
  for (unsigned char c : uri) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = ascii_lower(uri.substr(0, colon));
  for (auto allowed : kOpenableSchemes) {
    if (scheme == allowed) return true;
  }
  return false;
}

std::expected<void, std::string> open_address(std::string_view uri) {
  if (!is_openable_address(uri)) {
    return std::unexpected(
        fmt::format("Refused to open \"{}\": only http, https, mailto and tel addresses are opened", uri));
  }
  return platform::open_uri(uri);
}

Outcome run_open_url(const Json& json) {
  Args args("open_url", json);
  auto url = args.string("url");
  if (!url) return std::unexpected(std::move(url.error()));
  if (auto opened = open_address(*url); !opened) {
    // Checking the address again tells a refusal (not_allowed) apart from a failed platform open
    // (open_failed).
    return fail(is_openable_address(*url) ? ErrorCode::open_failed : ErrorCode::not_allowed, std::move(opened.error()));
  }
  return Json(nullptr);
}

}  // namespace tovira::desktop

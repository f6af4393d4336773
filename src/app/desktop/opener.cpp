#include "app/desktop/opener.hpp"

#include <fmt/format.h>

#include <array>

#include "app/args.hpp"
#include "platform/platform.hpp"

namespace tovira::desktop {
namespace {

constexpr std::array<std::string_view, 4> kOpenableSchemes{"http", "https", "mailto", "tel"};

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool is_openable_address(std::string_view uri) {
  for (unsigned char c : uri) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = lower_ascii(uri.substr(0, colon));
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
  if (auto opened = open_address(*url); !opened) return std::unexpected(std::move(opened.error()));
  return Json(nullptr);
}

}  // namespace tovira::desktop

#include "app/desktop/page_files.hpp"

#include <brotli/decode.h>
#include <glib.h>

#include <array>
#include <utility>

#include "app/desktop/embedded_file.hpp"

namespace tovira::desktop {
namespace {

// Module scripts do not run unless served with a script type, so the types
// are fixed here rather than guessed from content.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kContentTypes{{
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".css", "text/css"},
    {".png", "image/png"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".svg", "image/svg+xml"},
}};

std::optional<std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.original_size, '\0');
  std::size_t size = out.size();
  auto result =
      BrotliDecoderDecompress(file.data.size(), file.data.data(), &size, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.original_size) return std::nullopt;
  return out;
}

}  // namespace

bool is_page_address(std::string_view uri) {
  // The origin followed by a path, query or fragment, never "tovira://app.evil".
  if (!uri.starts_with(kPageOrigin)) return false;
  std::string_view rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<PageFile> page_file_for_request(std::string_view uri, std::string_view encoded_path) {
  if (!is_page_address(uri)) return std::nullopt;
  // "/index%2Ehtml" is "/index.html". An encoded slash cannot name a page
  // file, and unescaping refuses it (and an encoded NUL, and a bad escape).
  const std::string raw(encoded_path);
  char* path = g_uri_unescape_string(raw.c_str(), "/");
  if (path == nullptr) return std::nullopt;
  auto file = find_page_file(path);
  g_free(path);
  return file;
}

std::optional<std::string_view> content_type_for(std::string_view path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
  std::string_view extension = path.substr(dot);
  for (const auto& [known, type] : kContentTypes) {
    if (extension == known) return type;
  }
  return std::nullopt;
}

std::optional<PageFile> find_page_file(std::string_view path) {
  auto type = content_type_for(path);
  if (!type) return std::nullopt;
  for (const auto& file : embedded_page_files()) {
    if (file.key != path) continue;
    auto body = decompress(file);
    if (!body) return std::nullopt;
    return PageFile{*type, std::move(*body)};
  }
  return std::nullopt;
}

}  // namespace tovira::desktop

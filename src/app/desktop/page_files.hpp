// The page's files as the web view asks for them: looked up by path below
// the page's origin and decompressed on demand. No GTK or WebKit here, so
// the fuzz target of the path resolution links this alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovira::desktop {

inline constexpr std::string_view kPageOrigin = "tovira://app";
inline constexpr std::string_view kPageEntry = "tovira://app/index.html";

// True for addresses on the page's own origin (scheme and host exactly).
bool is_page_address(std::string_view uri);

struct PageFile {
  std::string_view content_type;
  std::string body;
};

// nullopt for a path that is not a page file (the scheme answers 404).
std::optional<PageFile> find_page_file(std::string_view path);

// What a request of the scheme gets: the page file that the address names,
// given the address and its path as the request carries it (percent-
// encoded), or nullopt for a 404.
std::optional<PageFile> page_file_for_request(std::string_view uri, std::string_view encoded_path);

// The content type served for a path's extension, or nullopt when the page
// has no files of that kind.
std::optional<std::string_view> content_type_for(std::string_view path);

}  // namespace tovira::desktop

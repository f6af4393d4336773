// The page's files as the web view asks for them: looked up by path below
// the page's origin and decompressed on demand.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovira::desktop {

struct PageFile {
  std::string_view content_type;
  std::string body;
};

// nullopt for a path that is not a page file (the scheme answers 404).
std::optional<PageFile> find_page_file(std::string_view path);

// The content type served for a path's extension, or nullopt when the page
// has no files of that kind.
std::optional<std::string_view> content_type_for(std::string_view path);

}  // namespace tovira::desktop

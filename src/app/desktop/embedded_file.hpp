// Files compiled into the executable by tovira-embed at build time.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tovira::desktop {

struct EmbeddedFile {
  std::string_view key;                 // the page path ("/index.html") or a script's name
  std::span<const unsigned char> data;  // as stored: Brotli-compressed for page files
  std::size_t original_size;            // size once decompressed
};

// The page files, Brotli-compressed, keyed by their path below the origin.
std::span<const EmbeddedFile> embedded_page_files();
// The scripts the shell places in the page, as plain text, keyed by file name.
std::span<const EmbeddedFile> embedded_page_scripts();

}  // namespace tovira::desktop

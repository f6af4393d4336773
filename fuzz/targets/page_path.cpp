// The page scheme's answer to a request: only an address on the page's
// origin whose path, percent-decoded, is exactly the name of a page file
// gets a file, and then that file.
#include <glib.h>

#include <string>

#include "app/desktop/embedded_file.hpp"
#include "app/desktop/page_files.hpp"
#include "fuzz_input.hpp"

using namespace tovira;
using namespace tovira::desktop;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  // Most inputs are on the origin, so the path handling is what gets explored.
  std::string uri = input.byte() % 8 == 0 ? std::string(input.text('\n')) : std::string(kPageOrigin);
  const std::string path(input.rest());
  uri += path;

  auto file = page_file_for_request(uri, path);
  if (!file) return 0;
  fuzz::check(is_page_address(uri), "a file for another origin");
  char* decoded = g_uri_unescape_string(path.c_str(), "/");
  fuzz::check(decoded != nullptr, "a file for a path that does not decode");
  const std::string name(decoded);
  g_free(decoded);
  bool known = false;
  for (const auto& embedded : embedded_page_files()) {
    if (embedded.key == name) {
      known = true;
      fuzz::check(file->body.size() == embedded.original_size, "a page file served cut short");
    }
  }
  fuzz::check(known, "a file for a name that is no page file");
  fuzz::check(content_type_for(name) == file->content_type, "a page file with another type");
  return 0;
}

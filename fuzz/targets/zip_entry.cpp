// One program taken out of a downloaded zip archive: whatever the archive
// holds, only the named entry's bytes come out, never more than asked.
#include "tools/zip_entry.hpp"

#include <string>

#include "fuzz_input.hpp"

using namespace tovira;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::size_t limit = 1 + input.byte() * 256;
  const std::string_view archive = input.rest();
  for (std::string_view name : {"deno", "../deno"}) {
    auto entry = extract_zip_entry(archive, name, limit);
    if (entry) {
      fuzz::check(entry->size() <= limit, "more bytes than allowed");
    } else {
      fuzz::check(!entry.error().empty(), "a refusal without a text");
    }
  }
  return 0;
}

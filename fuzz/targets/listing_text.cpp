// The library listing's texts: file names made valid UTF-8, sizes and ages
// in Vietnamese, the order of the listing and its JSON written by hand.
#include <string>
#include <vector>

#include "download/output_text.hpp"
#include "fuzz_input.hpp"
#include "library/library.hpp"
#include "platform/platform.hpp"

using namespace tovira;

namespace {

// Returns true as soon as one suffix matches, and false for an empty list.
bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> ends) {
  for (auto end : ends) {
    if (text.ends_with(end)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  // Once the input runs out, the size and both times read as zero; the casts let the times be
  // negative.
  const std::uint64_t bytes = input.u64();
  const auto modified = static_cast<std::int64_t>(input.u64());
  const auto now = static_cast<std::int64_t>(input.u64());

  const std::string size_text = format_size(bytes);
  fuzz::check(ends_with_any(size_text, {" B", " KB", " MB", " GB"}), "a size without its unit");
  const std::string age = format_age(modified, now);
  fuzz::check(ends_with_any(age, {"Gần đây", "Vừa xong", " phút trước", " giờ trước", " ngày trước"}),
              "an age in no known form");

  std::vector<LibraryFile> files;
  // Names are cut at each '/', so a doubled slash gives an empty name; at most 32 files are built.
  while (!input.empty() && files.size() < 32) {
    const std::string_view raw = input.text('/');
    LibraryFile file;
    file.name = platform::lossy_utf8(raw);
    fuzz::check(is_valid_utf8(file.name), "a name still not UTF-8");
    // lossy_utf8 must leave a name that is already valid UTF-8 byte for byte as it was.
    if (is_valid_utf8(raw)) fuzz::check(file.name == raw, "a valid name was changed");
    file.path = "/d/" + file.name;
    // Every file shares one size and age, so only the names differ and the order check looks at
    // names alone.
    file.size_bytes = bytes;
    file.size_formatted = size_text;
    file.modified = age;
    file.ext = "mp4";
    file.kind = "video";
    files.push_back(std::move(file));
  }
  sort_library(files);
  // The sorted listing must have names that never increase from one entry to the next.
  for (std::size_t i = 1; i < files.size(); ++i) {
    fuzz::check(files[i - 1].name >= files[i].name, "the listing is out of order");
  }

  const std::string listing = encode_library(files);
  auto parsed = Json::parse(listing, nullptr, false);
  fuzz::check(!parsed.is_discarded() && parsed.is_array() && parsed.size() == files.size(), "a listing not JSON");
  // The hand-written JSON must match the library's dump byte for byte, not just parse to the same
  // value.
  fuzz::check(parsed.dump() == listing, "a listing differs from the JSON library's writing");
  for (std::size_t i = 0; i < files.size(); ++i) {
    fuzz::check(parsed[i]["name"] == files[i].name && parsed[i]["size_bytes"] == files[i].size_bytes,
                "a listing changed a value");
  }
  return 0;
}

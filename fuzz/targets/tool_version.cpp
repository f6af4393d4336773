// What the tools say to --version, and the comparison of the versions
// found: a version read is one the comparison takes, and the comparison is
// an order.
#include "tools/tool_version.hpp"

#include <string>

#include "fuzz_input.hpp"

using namespace tovira;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string_view other = input.text('\n');
  const std::string_view output = input.rest();
  for (auto tool : {VersionedTool::ytdlp, VersionedTool::deno, VersionedTool::node}) {
    auto version = parse_version(tool, output);
    if (!version) continue;
    fuzz::check(!version->empty() && version->find_first_not_of("0123456789.") == std::string::npos,
                "a version that is not dotted numbers");
    // Components too large for a number make no version to compare.
    if (!version_at_least(*version, *version)) continue;
    if (version_at_least(*version, other) && version_at_least(other, *version)) {
      fuzz::check(version_at_least(other, other), "an order that is not reflexive");
    }
    if (version_at_least(other, other)) {
      fuzz::check(version_at_least(*version, other) || version_at_least(other, *version), "versions not ordered");
    }
  }
  return 0;
}

// ffprobe's JSON about a user's file: whatever it says, the streams and
// length read from it are within what a file can have.
#include <cmath>

#include "fuzz_input.hpp"
#include "studio/media_probe.hpp"

using namespace tovira;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto info = parse_probe_output(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!info) return 0;
  fuzz::check(std::isfinite(info->duration_seconds) && info->duration_seconds >= 0, "a length that is no length");
  if (info->video) fuzz::check(info->video->width >= 0 && info->video->height >= 0, "a negative picture size");
  if (info->audio) {
    fuzz::check(info->audio->sample_rate >= 0 && info->audio->channels >= 0, "a negative sound layout");
  }
  return 0;
}

// yt-dlp's output as a download job reads it: the line reader, the job's
// marked records (progress and post-processing stages) among any other
// text, the progress they make, the events written straight to text, and
// the failure reason taken from standard error.
#include <memory>
#include <string>

#include "download/download_events.hpp"
#include "download/error_tail.hpp"
#include "download/output_lines.hpp"
#include "download/output_reader.hpp"
#include "download/output_text.hpp"
#include "fuzz_input.hpp"
#include "recording_sink.hpp"

using namespace tovira;

namespace {

// A fixed marker, so the seeds (and the fuzzer) can write records.
constexpr std::string_view kMarker = "tovira-0123456789abcdef0123456789abcdef";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto sink = std::make_shared<test_support::RecordingSink>();
  AppHandle app(sink);
  OutputReader reader(app, "1700000000000", std::string(kMarker));
  ErrorTail errors;

  std::size_t delivered = 0;
  fuzz::with_fd(std::string_view(reinterpret_cast<const char*>(data), size), [&](int fd) {
    read_output_lines(fd, [&](std::string_view line) {
      fuzz::check(is_valid_utf8(line), "a line that is not UTF-8 was delivered");
      fuzz::check(line.find('\n') == std::string_view::npos, "a line with a line feed");
      ++delivered;
      reader.on_line(line);
      errors.on_line(line);  // the same bytes, as standard error
    });
  });

  // Progress events are written record by record for speed; they must read
  // back as JSON and be exactly what the JSON library writes of them. The percent
  // stays within 0..100 and goes back only when a stream starts over.
  Json previous;
  for (const auto& [name, payload] : sink->events) {
    fuzz::check(name == "download_progress", "an unexpected event");
    auto parsed = Json::parse(payload, nullptr, false);
    fuzz::check(!parsed.is_discarded() && parsed.is_object(), "a progress payload that is not JSON");
    fuzz::check(parsed.dump() == payload, "a progress payload differs from the JSON library's writing");
    const double percent = parsed["percent"].get<double>();
    fuzz::check(percent >= 0.0 && percent <= 100.0, "a percent out of range");
    if (!previous.is_null() && percent < previous["percent"].get<double>()) {
      fuzz::check(previous["percent"].get<double>() == 100.0 || previous["item"] != parsed["item"],
                  "the percent went back within a stream");
    }
    previous = std::move(parsed);
  }
  fuzz::check(sink->events.size() <= size / kMarker.size(), "more events than records");

  if (const auto& reason = errors.reason()) {
    fuzz::check(!reason->empty() && reason->size() <= kMaxReasonBytes + 3, "a reason of unbounded length");
    fuzz::check(is_valid_utf8(*reason), "a reason cut inside a character");
  }
  return 0;
}

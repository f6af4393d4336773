// yt-dlp's output as a download job reads it: the line reader, the progress
// and destination patterns, the file path and title a destination names,
// and the progress events written straight to text.
#include <memory>
#include <string>

#include "download/download_events.hpp"
#include "download/output_lines.hpp"
#include "download/output_reader.hpp"
#include "download/output_text.hpp"
#include "fuzz_input.hpp"
#include "recording_sink.hpp"

using namespace tovira;

namespace {

// Compiling the patterns costs more than reading a whole input, so one
// reader serves every input. What it remembers (the title and the file path)
// is checked after every line, so a finding is caught in the input that
// caused it.
struct Job {
  std::shared_ptr<fuzz::RecordingSink> sink = std::make_shared<fuzz::RecordingSink>();
  AppHandle app{sink};
  OutputReader reader;

  Job() : reader(app, "1700000000000", "https://example.invalid/v", "/downloads", compiled()) {}

  static OutputPatterns compiled() {
    auto patterns = OutputPatterns::compile();
    fuzz::check(patterns.has_value(), "the patterns do not compile");
    return std::move(*patterns);
  }
};

void check_what_the_job_holds(const OutputReader& reader) {
  fuzz::check(is_valid_utf8(reader.title()) && is_valid_utf8(reader.file_path()), "a title or path not UTF-8");
  fuzz::check(reader.file_path().empty() || reader.file_path().starts_with('/'), "a file path that is relative");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Job job;
  job.sink->events.clear();
  std::size_t delivered = 0;
  fuzz::with_fd(std::string_view(reinterpret_cast<const char*>(data), size), [&](int fd) {
    read_output_lines(fd, [&](std::string_view line) {
      fuzz::check(is_valid_utf8(line), "a line that is not UTF-8 was delivered");
      fuzz::check(line.find('\n') == std::string_view::npos, "a line with a line feed");
      ++delivered;
      job.reader.on_line(line);
      check_what_the_job_holds(job.reader);
    });
  });

  // Progress events are written by hand for speed; they must read back as
  // JSON and be exactly what the JSON writer makes of them.
  for (const auto& [name, payload] : job.sink->events) {
    fuzz::check(name == "download_progress", "an unexpected event");
    auto parsed = Json::parse(payload, nullptr, false);
    fuzz::check(!parsed.is_discarded() && parsed.is_object(), "a progress payload that is not JSON");
    fuzz::check(to_compact(parsed) == payload, "a progress payload differs from the writer's");
  }
  fuzz::check(job.sink->events.size() <= delivered, "more events than lines");

  DownloadCompleted completed{"1700000000000", job.reader.title(), job.reader.file_path(), true, std::nullopt};
  fuzz::check(!Json::parse(encode(completed), nullptr, false).is_discarded(), "a completion that is not JSON");
  return 0;
}

/*
 * Runs ffprobe on one file, gathers its JSON answer line by line under a size cap, and turns it
 * into a MediaInfo: the first video stream that is not a cover picture, the first audio stream and
 * the container's length. The field readers map a missing, mistyped or out-of-range value to 0 or
 * an empty string, so parsing fails only when the document or its format object is missing.
 * probe_media gives nullopt when ffprobe cannot start or does not succeed, when the run reports
 * lost output, or when the answer passes the cap.
 */
#include "studio/media_probe.hpp"

#include <charconv>
#include <cstdlib>

#include "core/json.hpp"
#include "core/log.hpp"
#include "platform/platform.hpp"
#include "tools/tools.hpp"

namespace tovira {
namespace {

// ffprobe's answer for one file is a few hundred bytes; far more is not ffprobe.
constexpr std::size_t kMaxProbeOutput = 1 << 20;

std::string text_field(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// ffprobe writes some numbers as JSON numbers and others as strings.
double number_field(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return 0;
  // A field of any other JSON type, such as null or a boolean, leaves value at 0.
  double value = 0;
  if (it->is_number()) {
    value = it->get<double>();
  } else if (it->is_string()) {
    const auto& text = it->get_ref<const std::string&>();
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole string must be a number: "12.5" reads as 12.5, while "12.5s" or "" read as 0.
    if (error != std::errc() || end != text.data() + text.size()) return 0;
  }
  // Negative, not a number or beyond any real length: unknown.
  return value >= 0 && value <= 1e12 ? value : 0;
}

int int_field(const Json& object, const char* key) {
  double value = number_field(object, key);
  // Values of 1e9 or more would not fit an int and read as 0; fractions are cut, so 44100.7 gives
  // 44100.
  return value < 1e9 ? static_cast<int>(value) : 0;
}

bool is_cover_picture(const Json& stream) {
  auto disposition = stream.find("disposition");
  if (disposition == stream.end() || !disposition->is_object()) return false;
  // Read through number_field, so attached_pic written as the string "1" counts too.
  return number_field(*disposition, "attached_pic") != 0;
}

}  // namespace

std::optional<MediaInfo> parse_probe_output(std::string_view json_text) {
  // Bad JSON does not throw here; it yields a value that is not an object and is refused below.
  Json document = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;
  auto format = document.find("format");
  if (format == document.end() || !format->is_object()) return std::nullopt;
  MediaInfo info;
  info.duration_seconds = number_field(*format, "duration");
  auto streams = document.find("streams");
  if (streams != document.end() && streams->is_array()) {
    for (const auto& stream : *streams) {
      if (!stream.is_object()) continue;
      const std::string type = text_field(stream, "codec_type");
      // Only the first real picture stream is kept; a cover picture before it is passed over, not
      // taken.
      if (type == "video" && !info.video && !is_cover_picture(stream)) {
        info.video =
            VideoStream{text_field(stream, "codec_name"), int_field(stream, "width"), int_field(stream, "height")};
      } else if (type == "audio" && !info.audio) {
        info.audio = AudioStream{text_field(stream, "codec_name"), int_field(stream, "sample_rate"),
                                 int_field(stream, "channels")};
      }
    }
  }
  return info;
}

std::optional<MediaInfo> probe_media(const std::filesystem::path& ffprobe, const std::filesystem::path& path,
                                     const platform::ChildStop& stop) {
  std::string output;
  bool too_long = false;
  platform::ChildRequest request;
  request.program = ffprobe;
  request.args = {"-v",
                  "error",
                  "-of",
                  "json",
                  "-show_entries",
                  "stream=codec_type,codec_name,width,height,sample_rate,channels:stream_disposition=attached_pic:"
                  "format=duration",
                  platform::path_argument(path)};
  request.max_line_bytes = kMaxProbeOutput;
  request.on_stdout_line = [&](std::string_view line) {
    // Once the cap is hit, later lines are dropped while stop asks the child to end.
    if (too_long) return;
    // The +1 counts the newline appended below, so output never grows past kMaxProbeOutput bytes.
    if (output.size() + line.size() + 1 > kMaxProbeOutput) {
      too_long = true;
      stop.request();
      return;
    }
    output.append(line);
    output += '\n';
  };
  request.time_limit = kProbeTimeLimit;
  const platform::ChildResult run = platform::run_child(request, stop);
  if (run.end == platform::ChildResult::End::not_started) {
    log(LogLevel::warning, "cannot start {}: {}", platform::path_to_utf8(ffprobe), run.start_error);
    return std::nullopt;
  }
  // A run that ended badly, was cut off or overflowed is never parsed; half an answer gives
  // nullopt.
  if (!run.succeeded() || too_long || !run.lost_output.empty()) {
    log(LogLevel::info, "ffprobe gave no answer for {}: {}{}", platform::path_to_utf8(path), run.describe(),
        too_long ? ", too much output" : "");
    return std::nullopt;
  }
  return parse_probe_output(output);
}

}  // namespace tovira

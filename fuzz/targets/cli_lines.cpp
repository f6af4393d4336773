// tovira-cli's standard input: the line reader, the decoding of each call
// and of its arguments, and the reply line written back for it.
#include <string>
#include <vector>

#include "app/line_protocol.hpp"
#include "args_check.hpp"
#include "core/line_reader.hpp"
#include "fuzz_input.hpp"

using namespace tovira;

namespace {

// What the reader must deliver: lines split at LF with one CR before it
// removed, and a last unterminated line as it is.
std::vector<std::string> expected_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    auto lf = bytes.find('\n');
    if (lf == std::string_view::npos) {
      lines.emplace_back(bytes);
      break;
    }
    std::string_view line = bytes.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    bytes.remove_prefix(lf + 1);
  }
  return lines;
}

void check_reply_line(const std::string& line) {
  fuzz::check(line.find('\n') == std::string::npos, "a reply spans lines");
  auto parsed = Json::parse(line, nullptr, false);
  fuzz::check(!parsed.is_discarded() && parsed.is_object() && parsed.contains("ok"), "a reply that is not JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  fuzz::with_fd(bytes, [&](int fd) { read_lines(fd, [&](std::string_view line) { lines.emplace_back(line); }); });
  fuzz::check(lines == expected_lines(bytes), "lines split differently");

  for (const auto& line : lines) {
    auto call = parse_call_line(line);
    if (!call) {
      check_reply_line(reply_line(Json(nullptr), fail(ErrorCode::bad_call, call.error())));
      continue;
    }
    fuzz::check(call->args.is_object(), "arguments that are not an object");
    fuzz::decode_every_argument(call->args);
    // The arguments echoed back as a result come out as they went in.
    const std::string reply = reply_line(call->id, Outcome(call->args));
    check_reply_line(reply);
    auto parsed = Json::parse(reply);
    fuzz::check(parsed["result"] == call->args && parsed["id"] == call->id, "a reply changed the values");
  }
  return 0;
}

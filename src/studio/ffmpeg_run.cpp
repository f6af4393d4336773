/*
 * Finds ffmpeg through the shared tool lookup, or gives a refusal text, and runs it as a child
 * with the null device as input and this program's output and error, waiting for it to exit.
 */
#include "studio/ffmpeg_run.hpp"

#include "platform/platform.hpp"
#include "tools/tools.hpp"

namespace tovira {

std::expected<std::filesystem::path, std::string> locate_ffmpeg() {
  if (auto ffmpeg = find_tool("ffmpeg")) return *ffmpeg;
  return std::unexpected(std::string("Chưa tìm thấy ffmpeg. Vui lòng cài đặt ffmpeg trên hệ thống."));
}

bool run_ffmpeg(const std::filesystem::path& ffmpeg, std::vector<std::string> args) {
  platform::SpawnRequest request;
  request.program = ffmpeg;
  request.args = std::move(args);
  // ffmpeg asks questions on its input; ours may be a protocol stream.
  request.in = platform::Stdio::null_device;
  request.out = platform::Stdio::inherit;
  request.err = platform::Stdio::inherit;
  auto child = platform::spawn(request);
  if (!child) return false;
  auto code = child->wait();
  // A spawn that fails, a wait that gives no code, or any nonzero exit code all give false.
  return code && *code == 0;
}

}  // namespace tovira

#include "studio/studio_inputs.hpp"

#include <fmt/format.h>

namespace tovira {
namespace {

std::string describe(const MediaInfo& media) {
  std::string text = media.video ? fmt::format("{} {}x{}", media.video->codec, media.video->width, media.video->height)
                                 : std::string("không có hình");
  if (media.audio) {
    text += fmt::format(", {} {} Hz {} kênh", media.audio->codec, media.audio->sample_rate, media.audio->channels);
  } else {
    text += ", không có âm thanh";
  }
  return text;
}

}  // namespace

std::string missing_ffprobe_text() {
  return "Chưa tìm thấy ffprobe (đi kèm ffmpeg). Vui lòng cài đặt ffmpeg đầy đủ trên hệ thống.";
}

std::filesystem::path resolve_path(const std::string& given) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(std::filesystem::path(given), ec);
  return (ec ? std::filesystem::path(given) : absolute).lexically_normal();
}

std::expected<StudioInput, std::string> read_input(const std::filesystem::path& ffprobe, const std::string& given,
                                                   const platform::ChildStop& stop) {
  StudioInput input{given, resolve_path(given), {}};
  std::error_code ec;
  // ffprobe would wait for ever on a pipe or a device; only files are media here.
  if (given.empty() || !std::filesystem::is_regular_file(input.path, ec)) {
    return std::unexpected("Không tìm thấy tệp: " + given);
  }
  auto media = probe_media(ffprobe, input.path, stop);
  if (!media) return std::unexpected("Không đọc được tệp media: " + given);
  input.media = std::move(*media);
  return input;
}

std::expected<std::filesystem::path, std::string> check_output(const std::string& given,
                                                               const std::vector<StudioInput>& inputs) {
  auto output = resolve_path(given);
  for (const auto& input : inputs) {
    std::error_code ec;
    if (output == input.path || std::filesystem::equivalent(output, input.path, ec)) {
      return std::unexpected("Tệp đầu ra trùng với tệp đầu vào: " + input.given);
    }
  }
  return output;
}

std::expected<void, std::string> check_alike_for_copy(const std::vector<StudioInput>& inputs) {
  if (inputs.empty()) return {};
  const auto& first = inputs.front().media;
  for (const auto& input : inputs) {
    if (input.media.video != first.video || input.media.audio != first.audio) {
      return std::unexpected(fmt::format(
          "Không thể ghép giữ nguyên định dạng gốc: \"{}\" ({}) khác \"{}\" ({}). Hãy chọn chế độ \"Chuẩn hóa Full "
          "HD 1080p (Khuyên dùng)\".",
          input.given, describe(input.media), inputs.front().given, describe(first)));
    }
  }
  return {};
}

}  // namespace tovira

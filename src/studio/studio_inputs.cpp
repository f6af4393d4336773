/*
 * Resolves the paths a command was given and reads each input with ffprobe into a StudioInput,
 * which keeps the given text for messages. It refuses an output that is one of the inputs and, for
 * stream copy, compares each input's picture and sound with those of the first. Every refusal
 * pairs an error code with a text that names the input as given.
 */
#include "studio/studio_inputs.hpp"

#include <fmt/format.h>

#include "core/texts.hpp"

namespace tovira {
namespace {

std::string describe(const MediaInfo& media) {
  std::string text = media.video ? fmt::format("{} {}x{}", media.video->codec, media.video->width, media.video->height)
                                 : std::string(texts::kNoPicture);
  if (media.audio) {
    text += texts::audio_description(media.audio->codec, media.audio->sample_rate, media.audio->channels);
  } else {
    text += texts::kNoSound;
  }
  return text;
}

}  // namespace

std::filesystem::path resolve_path(const std::string& given) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(std::filesystem::path(given), ec);
  // When making the path absolute fails, the given path is only normalized, so a relative one
  // stays relative.
  return (ec ? std::filesystem::path(given) : absolute).lexically_normal();
}

Result<StudioInput> read_input(const std::filesystem::path& ffprobe, const std::string& given) {
  StudioInput input{given, resolve_path(given), {}};
  std::error_code ec;
  // ffprobe would wait for ever on a pipe or a device; only files are media here.
  if (given.empty() || !std::filesystem::is_regular_file(input.path, ec)) {
    return fail(ErrorCode::input_not_found, std::string(texts::kInputNotFound) + given);
  }
  auto media = probe_media(ffprobe, input.path);
  if (!media) return fail(ErrorCode::input_unreadable, std::string(texts::kInputUnreadable) + given);
  input.media = std::move(*media);
  return input;
}

Result<std::filesystem::path> check_output(const std::string& given, const std::vector<StudioInput>& inputs) {
  auto output = resolve_path(given);
  for (const auto& input : inputs) {
    std::error_code ec;
    // Equal paths catch an output that does not exist yet; equivalent catches another name for an
    // existing file, and its error, as for a missing output, counts as different.
    if (output == input.path || std::filesystem::equivalent(output, input.path, ec)) {
      return fail(ErrorCode::output_is_input, std::string(texts::kOutputIsInput) + input.given);
    }
  }
  return output;
}

Result<void> check_alike_for_copy(const std::vector<StudioInput>& inputs) {
  if (inputs.empty()) return {};
  const auto& first = inputs.front().media;
  for (const auto& input : inputs) {
    // Codec, size, sample rate and channels must all match, and an input without sound differs
    // from one with sound.
    if (input.media.video != first.video || input.media.audio != first.audio) {
      return fail(ErrorCode::copy_mismatch,
                  texts::copy_mismatch(input.given, describe(input.media), inputs.front().given, describe(first)));
    }
  }
  return {};
}

}  // namespace tovira

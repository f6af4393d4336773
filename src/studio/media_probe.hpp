// What the studio needs to know of an input before ffmpeg runs: its first
// picture and first sound stream and its length, read with ffprobe.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.hpp"

namespace tovira {

struct VideoStream {
  std::string codec;
  int width = 0;
  int height = 0;
  bool operator==(const VideoStream&) const = default;
};

struct AudioStream {
  std::string codec;
  int sample_rate = 0;
  int channels = 0;
  bool operator==(const AudioStream&) const = default;
};

struct MediaInfo {
  std::optional<VideoStream> video;  // a cover picture does not count
  std::optional<AudioStream> audio;
  double duration_seconds = 0;  // 0 when the container does not say
};

// ffprobe's JSON (`-of json`, the entries asked by probe_media). nullopt
// when the text is not such a document.
std::optional<MediaInfo> parse_probe_output(std::string_view json_text);

// ffprobe answers a file in well under a second; one that hangs (a file on
// a stalled network mount, say) must not hold the command for ever.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{30'000};

// Runs ffprobe on `path`; nullopt when it cannot read the file as media,
// has not answered within kProbeTimeLimit or was stopped through `stop`.
std::optional<MediaInfo> probe_media(const std::filesystem::path& ffprobe, const std::filesystem::path& path,
                                     const platform::ChildStop& stop = {});

}  // namespace tovira

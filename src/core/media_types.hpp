// The media types the program knows, in one table: the library lists some
// of them, the file dialogs offer all of them by kind, and a studio job
// names the muxer of its output's type to ffmpeg.
#pragma once

#include <span>
#include <string_view>

namespace tovira {

enum class MediaKind { video, audio };

struct MediaType {
  std::string_view extension;  // lower-case ASCII, without the dot
  MediaKind kind;
  // ffmpeg's muxer for the extension, the one it picks from a file name.
  std::string_view muxer;
  // Shown in the library. The others are offered by the file dialogs only:
  // ffmpeg reads them, but neither tool writes them for the program.
  bool listed;
};

std::span<const MediaType> media_types();

// The type of an extension (without the dot), compared case-insensitively
// in ASCII; nullptr when unknown.
const MediaType* find_media_type(std::string_view extension);

// "video" or "audio", as the page receives it.
std::string_view kind_name(MediaKind kind);

}  // namespace tovira

/*
 * Keeps every known media type in one constexpr table. A compile-time check makes any entry with
 * an empty muxer, or an extension that is not non-empty lowercase letters and digits, fail the
 * build. Lookups scan the table in order and return pointers into it, which stay valid for the
 * whole run.
 */
#include "core/media_types.hpp"

#include <array>

#include "core/ascii.hpp"

namespace tovira {
namespace {

constexpr std::array<MediaType, 15> kMediaTypes{{
    {"mp4", MediaKind::video, "mp4", true},
    {"mkv", MediaKind::video, "matroska", true},
    {"webm", MediaKind::video, "webm", true},
    {"mov", MediaKind::video, "mov", true},
    {"flv", MediaKind::video, "flv", true},
    {"avi", MediaKind::video, "avi", false},
    {"ts", MediaKind::video, "mpegts", false},
    {"m4v", MediaKind::video, "ipod", false},
    {"mp3", MediaKind::audio, "mp3", true},
    {"m4a", MediaKind::audio, "ipod", true},
    {"wav", MediaKind::audio, "wav", true},
    {"aac", MediaKind::audio, "adts", false},
    {"ogg", MediaKind::audio, "ogg", false},
    {"flac", MediaKind::audio, "flac", false},
    {"opus", MediaKind::audio, "opus", false},
}};

constexpr bool lower_ascii(std::string_view text) {
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  // An empty extension fails too.
  return !text.empty();
}

// The listing lower-cases names by a rule that holds for ASCII extensions
// only (see library/listing.cpp).
static_assert([] {
  for (const auto& type : kMediaTypes) {
    if (!lower_ascii(type.extension) || type.muxer.empty()) return false;
  }
  return true;
}());

}  // namespace

std::span<const MediaType> media_types() { return kMediaTypes; }

const MediaType* find_media_type(std::string_view extension) {
  for (const auto& type : kMediaTypes) {
    // Equal length plus a prefix match means a whole match, so "MP4" finds mp4 while "mp" and
    // "mp4x" find nothing.
    if (type.extension.size() == extension.size() && starts_with_ignoring_ascii_case(extension, type.extension))
      return &type;
  }
  return nullptr;
}

// Any kind other than video reads as "audio".
std::string_view kind_name(MediaKind kind) { return kind == MediaKind::video ? "video" : "audio"; }

}  // namespace tovira

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "library/library.hpp"

namespace tovira {
namespace {

// printf rounds the exact binary value, ties to even, which is the rule the
// size texts follow (1310720 bytes is exactly 1.25 MB and shows as 1.2 MB).
std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

}  // namespace

std::string format_size(std::uint64_t bytes) {
  constexpr std::uint64_t kb = 1024, mb = kb * 1024, gb = mb * 1024;
  const double value = static_cast<double>(bytes);
  if (bytes < kb) return fmt::format("{} B", bytes);
  if (bytes < mb) return fixed(value / 1024.0, 0) + " KB";
  if (bytes < gb) return fixed(value / 1048576.0, 1) + " MB";
  return fixed(value / 1073741824.0, 2) + " GB";
}

std::string format_age(std::int64_t modified_ns, std::int64_t now_ns) {
  if (now_ns < modified_ns) return "Gần đây";
  // Unsigned difference: the two ends may be far enough apart to overflow.
  const std::uint64_t s =
      (static_cast<std::uint64_t>(now_ns) - static_cast<std::uint64_t>(modified_ns)) / 1'000'000'000ULL;
  if (s < 60) return "Vừa xong";
  if (s < 3600) return fmt::format("{} phút trước", s / 60);
  if (s < 86400) return fmt::format("{} giờ trước", s / 3600);
  return fmt::format("{} ngày trước", s / 86400);
}

void sort_library(std::vector<LibraryFile>& files) {
  std::stable_sort(files.begin(), files.end(), [](const LibraryFile& a, const LibraryFile& b) {
    // std::string compares as unsigned bytes (char_traits<char>::compare
    // uses memcmp semantics), longer wins on a common prefix.
    return std::string_view(b.name).compare(a.name) < 0;
  });
}

Json to_json(const LibraryFile& file) {
  Json out = Json::object();
  out["name"] = file.name;
  out["path"] = file.path;
  out["size_bytes"] = file.size_bytes;
  out["size_formatted"] = file.size_formatted;
  out["modified"] = file.modified;
  out["ext"] = file.ext;
  return out;
}

}  // namespace tovira

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "core/texts.hpp"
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
  if (now_ns < modified_ns) return std::string(texts::kAgeFuture);
  // Unsigned difference: the two ends may be far enough apart to overflow.
  const std::uint64_t s =
      (static_cast<std::uint64_t>(now_ns) - static_cast<std::uint64_t>(modified_ns)) / 1'000'000'000ULL;
  if (s < 60) return std::string(texts::kAgeJustNow);
  if (s < 3600) return texts::minutes_ago(s / 60);
  if (s < 86400) return texts::hours_ago(s / 3600);
  return texts::days_ago(s / 86400);
}

void sort_library(std::vector<LibraryFile>& files) {
  // Sorting indices and moving each record once is much cheaper than letting
  // the sort shuffle records of five strings around.
  std::vector<std::uint32_t> order(files.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    // Unsigned byte order; on a common prefix the longer name is greater.
    return std::string_view(files[b].name).compare(files[a].name) < 0;
  });
  std::vector<LibraryFile> sorted;
  sorted.reserve(files.size());
  for (auto i : order) sorted.push_back(std::move(files[i]));
  files = std::move(sorted);
}

std::string encode_library(const std::vector<LibraryFile>& files) {
  std::string out;
  out.reserve(files.size() * 200 + 2);
  JsonWriter json(out);
  json.begin_array();
  for (const auto& file : files) {
    json.begin_object().key<"name">().string(file.name).key<"path">().string(file.path);
    json.key<"size_bytes">().number(file.size_bytes).key<"size_formatted">().string(file.size_formatted);
    json.key<"modified">().string(file.modified).key<"ext">().string(file.ext);
    json.key<"modified_ms">().number(file.modified_ms).key<"kind">().string(file.kind).end_object();
  }
  json.end_array();
  return out;
}

}  // namespace tovira

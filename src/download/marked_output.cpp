/*
 * Builds the yt-dlp progress templates that embed a per-job random marker and parses the records
 * they produce. Download records carry a status and nine space-separated values in template order,
 * read as doubles or counts where "NA" or "None" means an absent value; stage records carry a
 * status and a postprocessor name ended by ';'. Parsers answer nothing for any line that does not
 * match exactly.
 */
#include "download/marked_output.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <random>

namespace tovira {
namespace {

// Plain digits, at most 19 of them (so no overflow): nearly every number
// yt-dlp prints. A loop the compiler keeps small, where from_chars checks
// each digit for overflow.
bool read_digits(std::string_view text, std::uint64_t& value) {
  // Nineteen digits peak at 10^19-1, below 2^64, so result * 10 + digit cannot wrap.
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t result = 0;
  for (char c : text) {
    // A character below '0' wraps to a large unsigned value, so one comparison rejects both sides
    // of the digit range, including '-' and '.'.
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
    if (digit > 9) return false;
    result = result * 10 + digit;
  }
  value = result;
  return true;
}

// yt-dlp writes a missing value as "NA" and numbers as Python prints them
// ("1024", "48880.0", "5183581.219310345", "1e-05").
std::optional<std::optional<double>> parse_number(std::string_view text) {
  // The outer optional is empty for unreadable text; an engaged outer with an empty inner means
  // the value is absent.
  if (text == "NA" || text == "None") return std::optional<double>{};
  // Most values are whole numbers, which are read much faster as such.
  std::uint64_t whole = 0;
  if (read_digits(text, whole)) return std::optional<double>{static_cast<double>(whole)};
  // Only a longer run of digits can still be a whole number.
  if (text.size() > 19) {
    auto [whole_end, whole_ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
    if (whole_ec == std::errc{} && whole_end == text.data() + text.size()) {
      return std::optional<double>{static_cast<double>(whole)};
    }
  }
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "48880.0" and "1e-05" are read here as 48880 and 0.00001; "-1", "inf" and trailing text are
  // rejected.
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) || value < 0) {
    return std::nullopt;
  }
  return std::optional<double>{value};
}

std::optional<std::optional<std::int64_t>> parse_count(std::string_view text) {
  if (text == "NA" || text == "None") return std::optional<std::int64_t>{};
  // At most 18 digits stays below INT64_MAX, so the cast is exact; 19 digits go to from_chars,
  // which reports out of range for e.g. 9999999999999999999.
  if (std::uint64_t digits = 0; text.size() < 19 && read_digits(text, digits)) {
    return std::optional<std::int64_t>{static_cast<std::int64_t>(digits)};
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
  return std::optional<std::int64_t>{value};
}

// Splits at single spaces into exactly N fields, one memchr per field.
template <std::size_t N>
std::optional<std::array<std::string_view, N>> split_fields(std::string_view text) {
  std::array<std::string_view, N> out;
  std::size_t start = 0;
  // N-1 spaces are needed; empty fields from doubled spaces are kept here and rejected later by
  // the number parsers.
  for (std::size_t field = 0; field + 1 < N; ++field) {
    const std::size_t space = text.find(' ', start);
    if (space == std::string_view::npos) return std::nullopt;
    out[field] = text.substr(start, space - start);
    start = space + 1;
  }
  out[N - 1] = text.substr(start);
  // A space in the last field means more than N fields, which is refused.
  if (out[N - 1].find(' ') != std::string_view::npos) return std::nullopt;
  return out;
}

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Four 32-bit draws as eight hex digits each give "tovira-" followed by 32 hex characters,
// unlikely to occur in other output by chance.
std::string make_job_marker() {
  std::random_device random;
  std::string marker = "tovira-";
  for (int i = 0; i < 4; ++i) marker += fmt::format("{:08x}", static_cast<std::uint32_t>(random()));
  return marker;
}

// The field order here must match parse_progress_record's: status, five numbers, then fragment
// index and count, playlist index and entry count.
std::string download_progress_template(std::string_view marker) {
  return fmt::format(
      "download:{} d %(progress.status)s %(progress.downloaded_bytes)s %(progress.total_bytes)s "
      "%(progress.total_bytes_estimate)s %(progress.speed)s %(progress.eta)s %(progress.fragment_index)s "
      "%(progress.fragment_count)s %(info.playlist_index)s %(info.n_entries)s",
      marker);
}

// The trailing ';' ends the postprocessor name, which parse_stage_record requires.
std::string stage_progress_template(std::string_view marker) {
  return fmt::format("postprocess:{} p %(progress.status)s %(progress.postprocessor)s;", marker);
}

std::optional<ProgressRecord> parse_progress_record(std::string_view fields) {
  // Only the end of a line follows a download record; a carriage return
  // may come with it.
  if (fields.ends_with('\r')) fields.remove_suffix(1);
  // Ten fields are required: the status, then the nine values of download_progress_template.
  auto parts = split_fields<10>(fields);
  if (!parts) return std::nullopt;
  const auto& f = *parts;
  ProgressRecord record;
  // Only "finished" and "downloading" are accepted; any other status rejects the whole record.
  if (f[0] == "finished") {
    record.finished = true;
  } else if (f[0] != "downloading") {
    return std::nullopt;
  }
  std::optional<double>* numbers[] = {&record.downloaded_bytes, &record.total_bytes, &record.total_bytes_estimate,
                                      &record.speed, &record.eta};
  for (std::size_t i = 0; i < 5; ++i) {
    auto value = parse_number(f[1 + i]);
    if (!value) return std::nullopt;
    *numbers[i] = *value;
  }
  std::optional<std::int64_t>* counts[] = {&record.fragment_index, &record.fragment_count, &record.item,
                                           &record.item_count};
  for (std::size_t i = 0; i < 4; ++i) {
    auto value = parse_count(f[6 + i]);
    if (!value) return std::nullopt;
    *counts[i] = *value;
  }
  return record;
}

std::optional<StageRecord> parse_stage_record(std::string_view fields) {
  std::size_t space = fields.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view status = fields.substr(0, space);
  std::string_view rest = fields.substr(space + 1);
  std::size_t end = 0;
  while (end < rest.size() && is_name_char(rest[end])) ++end;
  // The name must be non-empty, made only of letters, digits and '_', and directly followed by
  // ';'; whatever follows the ';' is ignored, so "finished FFmpegMerger;" gives postprocessor
  // "FFmpegMerger".
  if (end == 0 || end >= rest.size() || rest[end] != ';') return std::nullopt;
  StageRecord record;
  // "processing" is accepted and, like "finished", leaves started false.
  if (status == "started") {
    record.started = true;
  } else if (status != "finished" && status != "processing") {
    return std::nullopt;
  }
  record.postprocessor = rest.substr(0, end);
  return record;
}

}  // namespace tovira

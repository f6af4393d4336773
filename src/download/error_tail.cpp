#include "download/error_tail.hpp"

#include "download/output_text.hpp"

namespace tovira {

std::optional<std::string> error_reason(std::string_view line) {
  // yt-dlp may start a message with a carriage return to overwrite a
  // progress bar.
  while (!line.empty() && line.front() == '\r') line.remove_prefix(1);
  constexpr std::string_view kPrefix = "ERROR:";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  std::string_view reason = line.substr(kPrefix.size());
  // yt-dlp's plea to report a bug follows many reasons; it is no part of them.
  if (auto plea = reason.find("; please report this issue on"); plea != std::string_view::npos) {
    reason = reason.substr(0, plea);
  }
  reason = trim_unicode_space(reason);
  if (reason.empty()) return std::nullopt;
  if (reason.size() > kMaxReasonBytes) {
    std::size_t cut = kMaxReasonBytes;
    while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80) --cut;
    return std::string(reason.substr(0, cut)) + "…";
  }
  return std::string(reason);
}

void ErrorTail::on_line(std::string_view line) {
  if (auto reason = error_reason(line)) reason_ = std::move(reason);
}

}  // namespace tovira

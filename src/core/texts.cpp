/*
 * Fills the user-facing sentences that carry values, each by a single fmt::format call.
 */
#include "core/texts.hpp"

#include <fmt/format.h>

namespace tovira::texts {

std::string copy_mismatch(std::string_view input, std::string_view input_media, std::string_view first,
                          std::string_view first_media) {
  return fmt::format(
      "Không thể ghép giữ nguyên định dạng gốc: \"{}\" ({}) khác \"{}\" ({}). Hãy chọn chế độ \"Chuẩn hóa Full HD "
      "1080p (Khuyên dùng)\".",
      input, input_media, first, first_media);
}

std::string audio_description(std::string_view codec, std::int64_t sample_rate, std::int64_t channels) {
  // The text starts with a comma so it is appended directly after a picture description.
  return fmt::format(", {} {} Hz {} kênh", codec, sample_rate, channels);
}

// Counts go in as plain decimals; the same wording serves 1 and any larger number.
std::string minutes_ago(std::uint64_t minutes) { return fmt::format("{} phút trước", minutes); }
std::string hours_ago(std::uint64_t hours) { return fmt::format("{} giờ trước", hours); }
std::string days_ago(std::uint64_t days) { return fmt::format("{} ngày trước", days); }

std::string close_while_running(std::size_t running) {
  return fmt::format("Đang có {} tác vụ đang chạy. Thoát và hủy chúng?", running);
}

}  // namespace tovira::texts

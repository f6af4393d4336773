// Every text of the program that a user reads, in one place: the page's own
// sentences live in ui/, everything the native side says is here. Texts
// with parts to fill in are functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovira::texts {

// Downloads.
inline constexpr std::string_view kYtdlpMissing = "Chưa tìm thấy yt-dlp. Vui lòng nhấn cập nhật Engine để tự động tải.";
inline constexpr std::string_view kNoSuchDownload = "Không có lượt tải nào đang chạy với mã này.";
inline constexpr std::string_view kDownloadFailed = "Tải video không thành công hoặc đã bị hủy.";
// A stopped download, and a stopped studio job.
inline constexpr std::string_view kCancelled = "Đã hủy";

// The media studio's refusals.
inline constexpr std::string_view kFfmpegMissing = "Chưa tìm thấy ffmpeg. Vui lòng cài đặt ffmpeg trên hệ thống.";
inline constexpr std::string_view kFfprobeMissing =
    "Chưa tìm thấy ffprobe (đi kèm ffmpeg). Vui lòng cài đặt ffmpeg đầy đủ trên hệ thống.";
inline constexpr std::string_view kTooFewInputs = "Cần ít nhất 2 video để ghép nối.";
inline constexpr std::string_view kLineBreakInPath = "Đường dẫn video chứa ký tự ngắt dòng, không thể ghép nối.";
inline constexpr std::string_view kNoSuchStudioJob = "Không có tác vụ studio nào đang chạy với mã này.";
// Followed by the path as the page sent it.
inline constexpr std::string_view kInputNotFound = "Không tìm thấy tệp: ";
inline constexpr std::string_view kInputUnreadable = "Không đọc được tệp media: ";
inline constexpr std::string_view kInputNotVideo = "Tệp không có hình ảnh video: ";
inline constexpr std::string_view kOutputIsInput = "Tệp đầu ra trùng với tệp đầu vào: ";
// Stream copy refused: the input that differs and the first one, each with
// its description.
std::string copy_mismatch(std::string_view input, std::string_view input_media, std::string_view first,
                          std::string_view first_media);
// A media file's picture and sound for copy_mismatch: "h264 1920x1080, aac
// 48000 Hz 2 kênh".
inline constexpr std::string_view kNoPicture = "không có hình";
std::string audio_description(std::string_view codec, std::int64_t sample_rate, std::int64_t channels);
inline constexpr std::string_view kNoSound = ", không có âm thanh";

// The studio jobs' event messages.
inline constexpr std::string_view kMergeStarting = "Đang phân tích và xử lý danh sách video...";
inline constexpr std::string_view kMergeRunning = "Đang ghép video...";
inline constexpr std::string_view kMergeDone = "Ghép video hoàn tất thành công!";
inline constexpr std::string_view kMergeFailed = "Ghép video thất bại.";
inline constexpr std::string_view kMuxStarting = "Đang chèn âm thanh vào video...";
inline constexpr std::string_view kMuxRunning = "Đang chèn âm thanh vào video...";
inline constexpr std::string_view kMuxDone = "Lồng tiếng / Chèn âm thanh thành công!";
inline constexpr std::string_view kMuxFailed = "Xử lý âm thanh thất bại.";

// The library's ages.
inline constexpr std::string_view kAgeFuture = "Gần đây";
inline constexpr std::string_view kAgeJustNow = "Vừa xong";
std::string minutes_ago(std::uint64_t minutes);
std::string hours_ago(std::uint64_t hours);
std::string days_ago(std::uint64_t days);

// The desktop window: file dialogs, the question on closing, alerts.
inline constexpr const char* kPickVideoTitle = "Chọn video";
inline constexpr const char* kVideoFilter = "Video";
inline constexpr const char* kPickAudioTitle = "Chọn file âm thanh";
inline constexpr const char* kAudioFilter = "Âm thanh";
inline constexpr const char* kAllFilesFilter = "Tất cả tệp";
inline constexpr const char* kDialogOpen = "_Mở";
inline constexpr const char* kDialogCancel = "_Hủy";
inline constexpr const char* kYes = "Có";
inline constexpr const char* kNo = "Không";
std::string close_while_running(std::size_t running);
inline constexpr const char* kAlertClose = "Đóng";

}  // namespace tovira::texts

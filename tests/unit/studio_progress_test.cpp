/*
 * Checks emit_studio_progress, which sends a "studio_progress" event through the AppHandle with a
 * compact JSON payload. RecordingSink keeps each event's name and text in order, so the tests
 * compare exact strings. In every record here, step, percent, message, finished, success and
 * output_path come first in that order. eta_seconds is added when is_progress is set, cancelled
 * only when cancelled is true, and error_code when finished is true.
 */
#include "studio/studio_progress.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "recording_sink.hpp"

namespace tovira {
namespace {

using test_support::RecordingSink;

TEST(StudioProgress, EmitsCompactRecordsWithFractionalPercentAndNullPath) {
  // This sink is shared with the AppHandle, and the emitted events are read back from it.
  auto sink = std::make_shared<RecordingSink>();
  AppHandle app(sink);
  // finished and is_progress are both false, so the record carries neither error_code nor
  // eta_seconds.
  emit_studio_progress(app, {.step = "mux",
                             .percent = 25,
                             .message = "Đang chèn âm thanh vào video...",
                             .finished = false,
                             .success = false,
                             .output_path = std::nullopt,
                             .is_progress = false,
                             .eta_seconds = std::nullopt,
                             .cancelled = false,
                             .error_code = std::nullopt});
  // finished is true, so error_code is written, here as null. The quotes in the path are escaped
  // as \".
  emit_studio_progress(app, {.step = "concat",
                             .percent = 100,
                             .message = "Ghép video hoàn tất thành công!",
                             .finished = true,
                             .success = true,
                             .output_path = "D:/out/merged \"1\".mp4",
                             .is_progress = false,
                             .eta_seconds = std::nullopt,
                             .cancelled = false,
                             .error_code = std::nullopt});
  ASSERT_EQ(sink->events.size(), 2u);
  EXPECT_EQ(sink->events[0].first, "studio_progress");
  // The whole number 25 is written as 25.0, and an empty path appears as null instead of being
  // left out.
  EXPECT_EQ(sink->events[0].second,
            R"({"step":"mux","percent":25.0,"message":"Đang chèn âm thanh vào video...","finished":false,)"
            R"("success":false,"output_path":null})");
  EXPECT_EQ(sink->events[1].first, "studio_progress");
  EXPECT_EQ(sink->events[1].second,
            R"({"step":"concat","percent":100.0,"message":"Ghép video hoàn tất thành công!","finished":true,)"
            R"("success":true,"output_path":"D:/out/merged \"1\".mp4","error_code":null})");
}

TEST(StudioProgress, ProgressCancelAndCodeKeysFollowTheSixOthers) {
  auto sink = std::make_shared<RecordingSink>();
  AppHandle app(sink);
  // This emits twice, once with an estimate of 42 and once with no estimate.
  for (auto eta : {std::optional<double>(42), std::optional<double>()}) {
    emit_studio_progress(app, {.step = "concat",
                               .percent = 57.5,
                               .message = "Đang ghép video...",
                               .finished = false,
                               .success = false,
                               .output_path = std::nullopt,
                               .is_progress = true,
                               .eta_seconds = eta,
                               .cancelled = false,
                               .error_code = std::nullopt});
  }
  // cancelled adds "cancelled":true after output_path, and the error code is written as its name
  // string.
  emit_studio_progress(app, {.step = "mux",
                             .percent = 40,
                             .message = "Đã hủy",
                             .finished = true,
                             .success = false,
                             .output_path = std::nullopt,
                             .is_progress = false,
                             .eta_seconds = std::nullopt,
                             .cancelled = true,
                             .error_code = ErrorCode::cancelled});
  ASSERT_EQ(sink->events.size(), 3u);
  // is_progress brings eta_seconds last, with 42 written as 42.0.
  EXPECT_EQ(sink->events[0].second,
            R"({"step":"concat","percent":57.5,"message":"Đang ghép video...","finished":false,"success":false,)"
            R"("output_path":null,"eta_seconds":42.0})");
  // An empty estimate is still written, as null.
  EXPECT_EQ(sink->events[1].second,
            R"({"step":"concat","percent":57.5,"message":"Đang ghép video...","finished":false,"success":false,)"
            R"("output_path":null,"eta_seconds":null})");
  EXPECT_EQ(sink->events[2].second,
            R"({"step":"mux","percent":40.0,"message":"Đã hủy","finished":true,"success":false,)"
            R"("output_path":null,"cancelled":true,"error_code":"cancelled"})");
}

}  // namespace
}  // namespace tovira

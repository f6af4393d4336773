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
  auto sink = std::make_shared<RecordingSink>();
  AppHandle app(sink);
  emit_studio_progress(app, {.step = "mux",
                             .percent = 25,
                             .message = "Đang chèn âm thanh vào video...",
                             .finished = false,
                             .success = false,
                             .output_path = std::nullopt});
  emit_studio_progress(app, {.step = "concat",
                             .percent = 100,
                             .message = "Ghép video hoàn tất thành công!",
                             .finished = true,
                             .success = true,
                             .output_path = "D:/out/merged \"1\".mp4"});
  ASSERT_EQ(sink->events.size(), 2u);
  EXPECT_EQ(sink->events[0].first, "studio_progress");
  EXPECT_EQ(sink->events[0].second,
            R"({"step":"mux","percent":25.0,"message":"Đang chèn âm thanh vào video...","finished":false,)"
            R"("success":false,"output_path":null})");
  EXPECT_EQ(sink->events[1].first, "studio_progress");
  EXPECT_EQ(sink->events[1].second,
            R"({"step":"concat","percent":100.0,"message":"Ghép video hoàn tất thành công!","finished":true,)"
            R"("success":true,"output_path":"D:/out/merged \"1\".mp4"})");
}

}  // namespace
}  // namespace tovira

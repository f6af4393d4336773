// The reason of a failed studio job, read from what the real ffmpeg writes
// when it is given the studio's own argument lists on the faults that users
// meet: an input without the stream that is mapped, an input gone, an entry
// of a concat list gone. The reader must name the cause, not ffmpeg's advice.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/line_reader.hpp"
#include "platform/child_process.hpp"
#include "platform/platform.hpp"
#include "studio/ffmpeg_args.hpp"
#include "studio/ffmpeg_output.hpp"

namespace tovira {
namespace {

namespace fs = std::filesystem;

// The markers every studio job watches, and the one of a copy merge.
const std::vector<std::string> kJobMarkers{"Error writing trailer", "Error closing file"};

TEST(StudioFfmpegReasons, AdviceIsPassedOverForTheErrorBeforeIt) {
  struct Case {
    std::vector<std::string> lines;
    std::string cause;
  };
  const std::vector<Case> cases{
      {{"Stream map '1:a:0' matches no streams.", "To ignore this, add a trailing '?' to the map."},
       "Stream map '1:a:0' matches no streams."},
      {{"[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d1c3a0] Could not find codec parameters for stream 0 (Video: none): unknown "
        "codec",
        "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d1c3a0] Consider increasing the value for the 'analyzeduration' (0) and "
        "'probesize' (5000000) options"},
       "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d1c3a0] Could not find codec parameters for stream 0 (Video: none): unknown "
       "codec"},
      {{"Unrecognized option 'x'.", "Error splitting the argument list: Option not found",
        "Use -h to get full help or, even better, run 'man ffmpeg'"},
       "Error splitting the argument list: Option not found"},
      {{"[mp4 @ 0x1] Application provided invalid, non monotonically increasing dts to muxer in stream 0: 5 >= 4",
        "[mp4 @ 0x1] Try -avoid_negative_ts 1 as a possible workaround."},
       "[mp4 @ 0x1] Application provided invalid, non monotonically increasing dts to muxer in stream 0: 5 >= 4"},
      {{"Impossible to convert between the formats supported by the filter 'a' and the filter 'b'",
        "Consider inserting the (a)format filter near their input or output.", "Error reinitializing filters!"},
       "Error reinitializing filters!"},
      {{"[h264 @ 0x1] decode_slice_header error",
        "If you want to help, upload a sample of this file to https://streams.videolan.org/upload/ and contact the "
        "ffmpeg-devel mailing list. (ffmpeg-devel@ffmpeg.org)"},
       "[h264 @ 0x1] decode_slice_header error"},
      // Only advice: it is all there is to tell.
      {{"Use -h to get full help or, even better, run 'man ffmpeg'"},
       "Use -h to get full help or, even better, run 'man ffmpeg'"},
  };
  for (const auto& c : cases) {
    FfmpegErrorTail tail;
    for (const auto& line : c.lines) tail.on_line(line);
    EXPECT_EQ(tail.cause_line(), c.cause) << c.lines.back();
    EXPECT_EQ(tail.reason(), c.cause);
  }
}

class StudioRealFfmpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = platform::find_in_path("ffmpeg");
    if (!found) GTEST_SKIP() << "needs ffmpeg";
    ffmpeg_ = *found;
    std::string pattern = (fs::temp_directory_path() / "tovira-reasons-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    silent_ = dir_ / "silent.mp4";
    // A second of picture and no sound.
    FfmpegErrorTail made =
        run({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4"}, silent_, {});
    ASSERT_TRUE(fs::is_regular_file(silent_)) << made.cause_line();
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // ffmpeg run as a studio job runs it; what its error stream said.
  FfmpegErrorTail run(const std::vector<std::string>& job_args, const fs::path& output,
                      std::vector<std::string> markers) {
    platform::ChildRequest request;
    request.program = ffmpeg_;
    request.args = {"-nostdin", "-hide_banner", "-v", "error", "-y"};
    request.args.insert(request.args.end(), job_args.begin(), job_args.end());
    request.args.push_back(platform::path_argument(output));
    FfmpegErrorTail tail(std::move(markers));
    request.on_stderr_line = [&](std::string_view line) { tail.on_line(line); };
    const platform::ChildResult ran = platform::run_child(request, {});
    EXPECT_NE(ran.end, platform::ChildResult::End::not_started) << ran.start_error;
    return tail;
  }

  fs::path ffmpeg_;
  fs::path dir_;
  fs::path silent_;
};

TEST_F(StudioRealFfmpeg, TheReasonNamesTheCause) {
  const fs::path gone = dir_ / "gone.mp4";
  const fs::path list = dir_ / "list.txt";
  std::ofstream(list) << "file '" << gone.native() << "'\nfile '" << silent_.native() << "'\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> markers;
    std::string reason;
  };
  auto with = [](std::vector<std::string> markers, const std::string& more) {
    markers.push_back(more);
    return markers;
  };
  const std::vector<Case> cases{
      // ffmpeg follows this with "To ignore this, add a trailing '?' to the map."
      {"sound taken from an input without sound", mux_arguments(silent_, silent_, true), kJobMarkers,
       "Stream map '1:a:0' matches no streams."},
      {"an input gone", mux_arguments(gone, silent_, true), kJobMarkers, gone.native() + ": No such file or directory"},
      // The last line names the list, which is there; the cause is the entry.
      {"a list's entry gone", copy_merge_arguments(list), with(kJobMarkers, "Impossible to open"),
       "Impossible to open '" + gone.native() + "'"},
  };
  for (const auto& c : cases) {
    FfmpegErrorTail tail = run(c.args, dir_ / "out.mp4", c.markers);
    if (c.reason.starts_with("Impossible")) {
      // "[concat @ 0x…] Impossible to open '…'"
      EXPECT_TRUE(tail.reason().starts_with("[concat @ ")) << c.what << ": " << tail.reason();
      EXPECT_TRUE(tail.reason().ends_with("] " + c.reason)) << c.what << ": " << tail.reason();
    } else {
      EXPECT_EQ(tail.reason(), c.reason) << c.what;
    }
  }
}

}  // namespace
}  // namespace tovira

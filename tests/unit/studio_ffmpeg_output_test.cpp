// The readers of ffmpeg's progress blocks, error stream and ffprobe's
// answer: text from another program, taken in pieces of any size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "studio/ffmpeg_output.hpp"
#include "studio/leftovers.hpp"
#include "studio/media_probe.hpp"
#include "studio/part_file.hpp"

namespace tovira {
namespace {

// Two blocks as ffmpeg 5.1 writes them (shortened), the first before any
// frame was out.
constexpr std::string_view kBlocks =
    "frame=0\nout_time_us=-9223372036854775807\nout_time=-577014:32:22.775808\nspeed=N/A\nprogress=continue\n"
    "frame=196\nout_time_us=6535500\nout_time_ms=6535500\nspeed=2.21x\nprogress=end\n";

// Feeds the text to the reader one line at a time, without the '\n'; a last piece with no newline
// is passed whole. It collects each block that on_line returns, so kBlocks gives ten lines and two
// blocks.
std::vector<ProgressBlock> read_blocks(ProgressReader& reader, std::string_view text) {
  std::vector<ProgressBlock> all;
  while (!text.empty()) {
    auto end = text.find('\n');
    if (auto block = reader.on_line(text.substr(0, end))) all.push_back(*block);
    // With no newline left, the whole rest is dropped at once, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return all;
}

TEST(StudioFfmpegOutput, ProgressBlocksAndWhatIsNotOne) {
  ProgressReader reader;
  auto blocks = read_blocks(reader, kBlocks);
  ASSERT_EQ(blocks.size(), 2u);
  // The huge negative out_time_us that ffmpeg writes before any frame is read as no time at all.
  EXPECT_FALSE(blocks[0].out_time_us.has_value());
  EXPECT_FALSE(blocks[0].end);
  EXPECT_EQ(blocks[1].out_time_us, 6535500);
  EXPECT_TRUE(blocks[1].end);
  // Garbage, a time that is not a number, a long line, and a time that
  // belongs to an earlier block: no block is invented, none is carried over.
  EXPECT_TRUE(read_blocks(reader, "no equals sign\nout_time_us=7\nout_time_us=12abc\n").empty());
  // A single 1 MiB line with no '=' and no newline must neither make a block nor disturb the
  // pending time.
  EXPECT_TRUE(read_blocks(reader, std::string(1 << 20, 'x')).empty());
  // The first progress line closes the block still holding 7 from the earlier call. Spaces and the
  // '\r' around "out_time_us = 5" are trimmed. The third block has no time, so a time never
  // carries over into the next block.
  blocks = read_blocks(reader, "progress=continue\n out_time_us = 5 \r\nprogress=continue\nprogress=continue\n");
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].out_time_us, 7) << "12abc is not a time";
  EXPECT_EQ(blocks[1].out_time_us, 5);
  EXPECT_EQ(blocks[2].out_time_us, std::nullopt);
}

TEST(StudioFfmpegOutput, ErrorTailMarksTheFirstLineWithAnyMarker) {
  // Any line containing one of the markers can be the marked line, but only the first such line is
  // kept.
  FfmpegErrorTail tail({"Error writing trailer", "Error closing file"});
  tail.on_line("[aac @ 0x1] Error decoding a frame");
  // A line with "Error" that holds neither marker marks nothing.
  EXPECT_EQ(tail.marked_line(), "");
  tail.on_line("Error closing file out.mp4: No space left on device");
  tail.on_line("Error writing trailer of out.mp4: No space left on device");
  EXPECT_EQ(tail.marked_line(), "Error closing file out.mp4: No space left on device");
}

TEST(StudioFfmpegOutput, ErrorTailKeepsTheLastLineBounded) {
  FfmpegErrorTail tail({"Impossible to open"});
  EXPECT_EQ(tail.last_line(), "");
  tail.on_line("[concat @ 0x1] Impossible to open 'x'");
  // The trailing '\r' is dropped, and the blank line that follows does not replace the last line.
  tail.on_line("out.mp4: No space left on device\r");
  tail.on_line("   ");
  EXPECT_EQ(tail.last_line(), "out.mp4: No space left on device");
  EXPECT_EQ(tail.marked_line(), "[concat @ 0x1] Impossible to open 'x'");
  tail.on_line(std::string(100000, 'e'));
  // A longer line is cut to kMaxLine bytes.
  EXPECT_EQ(tail.last_line(), std::string(FfmpegErrorTail::kMaxLine, 'e'));
  // "ệ" is three bytes: a cut never leaves part of one.
  std::string accented = "x";
  while (accented.size() < 2 * FfmpegErrorTail::kMaxLine) accented += "ệ";
  tail.on_line(accented);
  // The line is "x" followed by 3-byte characters, so a cut must land one byte past a multiple of
  // three. If kMaxLine were 1001, the kept length is 1 + 333 * 3 = 1000.
  EXPECT_EQ(tail.last_line(), accented.substr(0, 1 + (FfmpegErrorTail::kMaxLine - 1) / 3 * 3));
}

TEST(StudioFfmpegOutput, PercentRisesFromTheStartAndStopsShortOfTheEnd) {
  // The percent runs from the start value to 100 in proportion to the output time: 20 + 80 * 0.5 =
  // 60, and 25 + 75 / 3 = 50. It is capped at 99, and a zero total leaves the start value.
  EXPECT_EQ(job_percent(20, 0, 10'000'000), 20.0);
  EXPECT_EQ(job_percent(20, 5'000'000, 10'000'000), 60.0);
  EXPECT_EQ(job_percent(25, 1'000'000, 3'000'000), 50.0);
  EXPECT_EQ(job_percent(20, 20'000'000, 10'000'000), 99.0);  // output longer than the inputs said
  EXPECT_EQ(job_percent(20, 5'000'000, 0), 20.0);            // no length known
  // There is no estimate at 5% done, nor after only 500 elapsed. At half done after 2000, the
  // remaining half takes 2000 more, which gives 2.0 s.
  EXPECT_FALSE(seconds_left(500'000, 10'000'000, 5000).has_value());
  EXPECT_FALSE(seconds_left(5'000'000, 10'000'000, 500).has_value());
  EXPECT_EQ(seconds_left(5'000'000, 10'000'000, 2000), 2.0);  // half done in 2 s
  EXPECT_EQ(seconds_left(10'000'000, 10'000'000, 2000), 0.0);
}

TEST(StudioMediaProbe, ReadsFirstPictureAndSoundAndLength) {
  // The attached cover picture is passed over. The first other video stream and the first audio
  // stream are taken, and the later opus stream is ignored. The string sample_rate and duration
  // are read as numbers.
  auto info = parse_probe_output(R"({"programs":[],"streams":[
      {"codec_name":"mjpeg","codec_type":"video","width":600,"height":600,"disposition":{"attached_pic":1}},
      {"codec_name":"aac","codec_type":"audio","sample_rate":"44100","channels":2,"disposition":{"attached_pic":0}},
      {"codec_name":"h264","codec_type":"video","width":1280,"height":720,"disposition":{"attached_pic":0}},
      {"codec_name":"opus","codec_type":"audio","sample_rate":"48000","channels":1}],
      "format":{"duration":"12.500000"}})");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->video, (VideoStream{"h264", 1280, 720}));
  EXPECT_EQ(info->audio, (AudioStream{"aac", 44100, 2}));
  EXPECT_EQ(info->duration_seconds, 12.5);

  // With no audio stream, audio stays empty, and a missing duration reads as 0.
  auto silent = parse_probe_output(R"({"streams":[{"codec_type":"video","codec_name":"mpeg4"}],"format":{}})");
  ASSERT_TRUE(silent.has_value());
  EXPECT_FALSE(silent->audio.has_value());
  EXPECT_EQ(silent->duration_seconds, 0);

  // Not ffprobe's answer, or fields of the wrong type: refused or read as unknown.
  for (auto text : {"", "{", "[]", "{}", R"({"streams":[]})", "\xff\xfe"}) {
    // Refused: empty text, broken JSON, a non-object, an object without streams, empty streams,
    // and bytes that are not UTF-8.
    EXPECT_FALSE(parse_probe_output(text).has_value()) << text;
  }
  auto odd = parse_probe_output(
      R"({"streams":[7,{"codec_type":"video","width":"wide","height":-5,"codec_name":3}],"format":{"duration":"nan"}})");
  ASSERT_TRUE(odd.has_value());
  EXPECT_EQ(odd->video, (VideoStream{"", 0, 0}));
  EXPECT_EQ(odd->duration_seconds, 0);
}

TEST(StudioLeftovers, OwnerIsReadOnlyFromWellFormedNames) {
  EXPECT_TRUE(owned_name_prefix(".tovira-part-").starts_with(".tovira-part-"));
  // Prefixes made from different bases carry the same owner number.
  EXPECT_EQ(owner_of_name(owned_name_prefix("base_") + "abc.txt", "base_"), owner_of_name(owned_name_prefix("b"), "b"));
  // The owner is the decimal number between the prefix and the next '_'.
  EXPECT_EQ(owner_of_name("tovira_concat_list_123_Ab12Cd.txt", "tovira_concat_list_"), 123);
  // Refused: no number, no '_' after the number, a negative number, a different prefix, and a
  // number too large to hold.
  for (auto name : {"tovira_concat_list_Ab12Cd.txt", "tovira_concat_list_123", "tovira_concat_list_-4_x", "other_123_x",
                    "tovira_concat_list_99999999999999999999_x"}) {
    EXPECT_FALSE(owner_of_name(name, "tovira_concat_list_").has_value()) << name;
  }
  // The extension is matched regardless of case, and an unknown one gives no muxer.
  EXPECT_EQ(muxer_for_extension("MKV"), "matroska");
  EXPECT_EQ(muxer_for_extension("m4a"), "ipod");
  EXPECT_EQ(muxer_for_extension("avi"), "avi");
  EXPECT_FALSE(muxer_for_extension("txt").has_value());
}

}  // namespace
}  // namespace tovira

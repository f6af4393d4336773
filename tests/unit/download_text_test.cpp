#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "download/destination_path.hpp"
#include "download/download_events.hpp"
#include "download/output_text.hpp"

namespace tovira {
namespace {

TEST(DownloadText, StrictUtf8) {
  const std::string long_ascii(40, 'a');
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"[download] Destination: Phim hay \xE2\x80\x93 t\xE1\xBA\xADp 1.mp4", true},
      {"\xF0\x9F\x8E\xAC clip", true},  // four bytes
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
      {"\xC0\xAF", false},              // overlong slash
      {"\xE0\x80\xAF", false},          // overlong
      {"\xED\xA0\x80", false},          // surrogate
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xE2\x80", false},  // cut short at the end
      {"\xE2\x80"
       "a",
       false},
      {"\x80", false},
      {long_ascii + "\xFF" + long_ascii, false},  // past the eight-byte fast path
      {long_ascii + "\xC3\xA9" + long_ascii, true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(DownloadText, TrimsUnicodeWhiteSpaceOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a b  ", "a b"},
      {"\t\v\f\r a\r", "a"},
      {"\xC2\xA0"
       "clip.mp4"
       "\xE3\x80\x80",
       "clip.mp4"},  // no-break space, ideographic space
      {"\xE2\x80\xAF"
       "x"
       "\xC2\x85",
       "x"},  // narrow no-break space, next line
      {"\xE2\x80\x8B"
       "x"
       "\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "x"
       "\xE2\x80\x8B"},  // zero width space is not white space
      {"   ", ""},
      {"\"quoted\" ", "\"quoted\""},
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_unicode_space(in), out) << in;
}

TEST(DownloadText, FinalFileName) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Clip [x1].mp4", "Clip [x1].mp4"},
      {"/srv/media/Clip [x1].mp4", "Clip [x1].mp4"},
      {"sub/dir/", "dir"},
      {"sub/dir/.", "dir"},
      {"sub/./x.mp4", "x.mp4"},
      {"./x.mp4", "x.mp4"},
      {"a\\b.mp4", "a\\b.mp4"},  // a backslash is part of a name here
      {"../x", "x"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"./", std::nullopt},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"..", std::nullopt},
      {"sub/..", std::nullopt},
      {"sub/../", std::nullopt},
      {"sub/../.", std::nullopt},
      {"...", "..."},
  };
  for (const auto& [path, name] : cases) {
    auto got = final_file_name(path);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, name) << path;
  }
}

TEST(DownloadText, DestinationFilePath) {
  EXPECT_EQ(destination_file_path("/home/u/Downloads/Tovira", "Clip.mp4"), "/home/u/Downloads/Tovira/Clip.mp4");
  EXPECT_EQ(destination_file_path("/home/u/Downloads/Tovira/", "Clip.mp4"), "/home/u/Downloads/Tovira/Clip.mp4");
  EXPECT_EQ(destination_file_path("rel/dir", "sub/.."), "rel/dir/sub/..");
  EXPECT_EQ(destination_file_path("/d", "/abs/Clip.mp4"), "/abs/Clip.mp4");
  EXPECT_EQ(destination_file_path("/d", ""), "");
}

TEST(DownloadText, PercentText) {
  const std::pair<std::string, double> cases[] = {
      {"45.3", 45.3}, {"100", 100.0}, {"5.", 5.0}, {".5", 0.5}, {"007.50", 7.5},
      {"1.2.3", 0.0}, {".", 0.0},     {"..", 0.0}, {"", 0.0},   {"0.000", 0.0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_percent(text), value) << text;
  EXPECT_TRUE(std::isinf(parse_percent(std::string(400, '9'))));
  EXPECT_EQ(parse_percent("." + std::string(400, '0') + "1"), 0.0);
}

TEST(DownloadText, PayloadsInFieldOrder) {
  DownloadProgress progress{"1712345678901", 100.0, "120.50MiB", "2.10MiB/s", "00:36", "Downloading", {}};
  EXPECT_EQ(encode(progress),
            R"({"id":"1712345678901","percent":100.0,"size":"120.50MiB","speed":"2.10MiB/s","eta":"00:36",)"
            R"("status":"Downloading"})");
  progress.percent = 45.3;
  EXPECT_NE(encode(progress).find(R"("percent":45.3,)"), std::string::npos);
  progress.size = "q\"\\\x01";
  EXPECT_NE(encode(progress).find(R"("size":"q\"\\\u0001")"), std::string::npos);
  EXPECT_EQ(encode(DownloadCompleted{"1", "Clip.mp4", "/d/Clip.mp4", true, std::nullopt}),
            R"({"id":"1","title":"Clip.mp4","file_path":"/d/Clip.mp4","success":true,"error":null})");
  EXPECT_EQ(encode(DownloadCompleted{"1", "https://x", "", false, std::string(kDownloadFailedText)}),
            R"({"id":"1","title":"https://x","file_path":"","success":false,)"
            R"("error":"Tải video không thành công hoặc đã bị hủy."})");
}

}  // namespace
}  // namespace tovira

namespace tovira {
namespace {

// The short cut for one-decimal percentages must print exactly what the JSON
// writer prints for the parsed number, for every text it accepts.
TEST(DownloadText, PlainPercentTextsAreWhatTheWriterPrints) {
  for (int tenths = 0; tenths < 10000; ++tenths) {
    const std::string text = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    ASSERT_TRUE(is_plain_percent(text)) << text;
    std::string written;
    append_json_double(written, parse_percent(text));
    ASSERT_EQ(written, text);
  }
  for (std::string_view text : {"045.3", "00.5", "1.25", "100", "5.", ".5", "1000.0", "4a.3", "", "."}) {
    EXPECT_FALSE(is_plain_percent(text)) << text;
  }
}

}  // namespace
}  // namespace tovira

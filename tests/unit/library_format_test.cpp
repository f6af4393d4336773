/*
 * Tests the library's text helpers on exact boundaries. These cover size and age formatting, the
 * sort order of the file list, replacement of invalid UTF-8, and JSON encoding of the list
 * compared key for key with nlohmann's own output.
 */
#include <gtest/gtest.h>

#include "library/library.hpp"
#include "platform/platform.hpp"

namespace tovira {
namespace {

// Below 1024 bytes the count is shown as is. KB are rounded to whole numbers, MB shown with one
// decimal and GB with two, each rounding half to even. For example, 1310720 / 1048576 = 1.25 MB
// shows as 1.2, and the largest uint64 / 2^30 shows as 17179869184.00 GB.
TEST(FormatSize, UnitsAndRounding) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases{
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {1536, "2 KB"},
      {2560, "2 KB"},  // 2.5 ties to even
      {3584, "4 KB"},  // 3.5 ties to even
      {1048575, "1024 KB"},
      {1048576, "1.0 MB"},
      {5767168, "5.5 MB"},
      {1310720, "1.2 MB"},  // exactly 1.25
      {1073741823, "1024.0 MB"},
      {1073741824, "1.00 GB"},
      {1610612736, "1.50 GB"},
      {18446744073709551615ULL, "17179869184.00 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

// The thresholds are under 60 s, under 3600 s in minutes, under 86400 s in hours, then days, with
// any negative delta given its own text. Deltas are in nanoseconds.
TEST(FormatAge, Boundaries) {
  constexpr std::int64_t s = 1'000'000'000;
  const std::int64_t t = 1'700'000'000 * s;
  const std::vector<std::pair<std::int64_t, std::string>> cases{
      {0, "Vừa xong"},
      {59 * s + s - 1, "Vừa xong"},
      {60 * s, "1 phút trước"},
      {3599 * s, "59 phút trước"},
      {3600 * s, "1 giờ trước"},
      {86399 * s, "23 giờ trước"},
      {86400 * s, "1 ngày trước"},
      {400 * 86400 * s, "400 ngày trước"},
      {-1, "Gần đây"},
      {-s, "Gần đây"},
  };
  for (const auto& [delta, text] : cases) EXPECT_EQ(format_age(t, t + delta), text) << delta;
  // Far-apart ends do not overflow.
  EXPECT_EQ(format_age(INT64_MIN, INT64_MAX), "213503 ngày trước");
}

// The names sort descending by raw bytes, keeping input order for equal names. Lead byte 0xC3 is
// above all ASCII, so that name is first. Uppercase C (0x43) is below the lowercase letters, so
// Clip.MP4 is last. b.mp4x outranks its prefix b.mp4, and the two a.mp4 stay 1 before 7.
TEST(SortLibrary, DescendingByteOrderAndStable) {
  auto file = [](std::string name, std::string path) {
    LibraryFile f;
    f.name = std::move(name);
    f.path = std::move(path);
    return f;
  };
  std::vector<LibraryFile> files{file("a.mp4", "1"),    file("b.mp4", "2"),  file("Clip.MP4", "3"),
                                 file("song.mp3", "4"), file("b.mp4x", "5"), file("\xc3\xa9.mp4", "6"),
                                 file("a.mp4", "7")};
  sort_library(files);
  std::vector<std::string> order;
  for (const auto& f : files) order.push_back(f.name + "#" + f.path);
  EXPECT_EQ(order, (std::vector<std::string>{"\xc3\xa9.mp4#6", "song.mp3#4", "b.mp4x#5", "b.mp4#2", "a.mp4#1",
                                             "a.mp4#7", "Clip.MP4#3"}));
}

// Each invalid subpart gets its own replacement character. The two-byte overlong gives two, the
// three-byte surrogate gives three, and a sequence cut off at the end gives one.
TEST(LossyUtf8, ReplacesEachInvalidSubpart) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"plain", "plain"},
      {"Vi\xe1\xbb\x87t", "Vi\xe1\xbb\x87t"},
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xe2\x82", "\xef\xbf\xbd"},                              // truncated at the end
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(platform::lossy_utf8(in), out);
}

}  // namespace
}  // namespace tovira

namespace tovira {
namespace {

// The odd name mixes a quote, a backslash, controls, DEL, markup characters and non-ASCII bytes.
// Its size is the largest uint64 and its modified_ms is negative, so escaping and number
// formatting must match the reference exactly.
TEST(EncodeLibrary, MatchesTheJsonWriterKeyForKey) {
  LibraryFile odd;
  odd.name = "q\"\\\n\t\x01\x7f <b>&\xc3\xa9.mp4";
  odd.path = "/x/" + odd.name;
  odd.size_bytes = 18446744073709551615ULL;
  odd.size_formatted = "17179869184.00 GB";
  odd.modified = "Gần đây";
  odd.ext = "mp4";
  odd.modified_ms = -1;  // a file from before 1970
  odd.kind = "video";
  LibraryFile plain{"a.mp3", "/x/a.mp3", 0, "0 B", "Vừa xong", "mp3", 1700000000123, "audio"};
  const std::vector<LibraryFile> files{odd, plain};

  Json expected = Json::array();
  for (const auto& f : files) {
    Json o = Json::object();
    o["name"] = f.name;
    o["path"] = f.path;
    o["size_bytes"] = f.size_bytes;
    o["size_formatted"] = f.size_formatted;
    o["modified"] = f.modified;
    o["ext"] = f.ext;
    o["modified_ms"] = f.modified_ms;
    o["kind"] = f.kind;
    expected.push_back(o);
  }
  // nlohmann's own dump, as the independent reference.
  const std::string reference = expected.dump(-1, ' ', false, Json::error_handler_t::replace);
  EXPECT_EQ(encode_library(files), reference);
  // An empty list encodes as an empty array.
  EXPECT_EQ(encode_library({}), "[]");
}

}  // namespace
}  // namespace tovira

/*
 * Tests text handling for downloads: strict UTF-8 checking, trimming of Unicode white space, and
 * the hand-written JSON encoders for DownloadProgress and DownloadCompleted. Field order, null for
 * absent values, string escaping and number text are pinned literally. The encoder output is then
 * compared with what the Json writer produces for an equal tree, across edge values and every
 * percent in tenths from 0 to 100.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/texts.hpp"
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
  // Rejected: overlong forms, UTF-16 surrogates, code points above U+10FFFF, the lead byte F5,
  // sequences cut short at the end or by an ASCII byte, and a stray continuation byte.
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
  // ASCII white space and Unicode spaces such as no-break, narrow no-break, ideographic and next
  // line are trimmed from both ends. Zero width space is kept, and an all-space text becomes
  // empty.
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

TEST(DownloadText, PayloadsInFieldOrder) {
  DownloadProgress progress;
  progress.id = "1712345678901";
  progress.percent = 100.0;
  progress.size = "120.50MiB";
  progress.speed = "2.10MiB/s";
  progress.eta = "00:36";
  // A whole percent is written with .0. Absent optionals are null, and an empty stage is null.
  EXPECT_EQ(encode(progress),
            R"({"id":"1712345678901","percent":100.0,"size":"120.50MiB","speed":"2.10MiB/s","eta":"00:36",)"
            R"("status":"Downloading","downloaded_bytes":null,"total_bytes":null,"size_estimated":false,)"
            R"("item":null,"item_count":null,"stage":null})");
  progress.percent = 45.3;
  progress.size = "q\"\\\x01";
  progress.downloaded_bytes = 12;
  progress.total_bytes = 18446744073709551615ull;
  progress.size_estimated = true;
  progress.item = 3;
  progress.item_count = 12;
  progress.stage = "merging";
  EXPECT_EQ(encode(progress),
            R"({"id":"1712345678901","percent":45.3,"size":"q\"\\\u0001","speed":"2.10MiB/s","eta":"00:36",)"
            R"("status":"Downloading","downloaded_bytes":12,"total_bytes":18446744073709551615,)"
            R"("size_estimated":true,"item":3,"item_count":12,"stage":"merging"})");
  EXPECT_EQ(Json::parse(encode(progress))["total_bytes"].get<std::uint64_t>(), 18446744073709551615ull);

  DownloadCompleted done;
  done.id = "1";
  done.title = "Clip.mp4";
  done.file_path = "/d/Clip.mp4";
  done.success = true;
  done.size_bytes = 1310720;
  done.size = "1.2 MB";
  EXPECT_EQ(encode(done), R"({"id":"1","title":"Clip.mp4","file_path":"/d/Clip.mp4","success":true,"error":null,)"
                          R"("size_bytes":1310720,"size":"1.2 MB","cancelled":false,"error_code":null})");
  DownloadCompleted failed;
  failed.id = "1";
  failed.title = "https://x";
  failed.error = std::string(texts::kCancelled);
  failed.cancelled = true;
  failed.error_code = ErrorCode::cancelled;
  // A failed record has an empty file_path, and the error code is written by its pinned name.
  EXPECT_EQ(encode(failed), R"({"id":"1","title":"https://x","file_path":"","success":false,"error":"Đã hủy",)"
                            R"("size_bytes":null,"size":null,"cancelled":true,"error_code":"cancelled"})");
}

// The program's own texts are written without the JSON writer; whatever
// the fields hold, the payload must read as the same record written from
// a Json tree.
TEST(DownloadText, PayloadsMatchTheJsonTreesText) {
  // Reference text built field by field from the same DownloadProgress. Absent optionals map to
  // null and an empty stage maps to null, as encode does.
  auto tree_text = [](const DownloadProgress& p) {
    auto optional = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
    Json tree = Json::object();
    tree["id"] = p.id;
    tree["percent"] = p.percent;
    tree["size"] = p.size;
    tree["speed"] = p.speed;
    tree["eta"] = p.eta;
    tree["status"] = p.status;
    tree["downloaded_bytes"] = optional(p.downloaded_bytes);
    tree["total_bytes"] = optional(p.total_bytes);
    tree["size_estimated"] = p.size_estimated;
    tree["item"] = optional(p.item);
    tree["item_count"] = optional(p.item_count);
    tree["stage"] = p.stage.empty() ? Json(nullptr) : Json(std::string(p.stage));
    return to_compact(tree);
  };
  const std::string long_text(300, 'x');
  struct Case {
    std::string id, size, speed, eta;
    double percent;
    std::optional<std::uint64_t> downloaded, total;
    std::optional<std::int64_t> item, count;
    std::string_view stage;
  };
  // Edge values: empty strings, 64-bit limits, 300-character fields, quotes, control and non-ASCII
  // bytes, a lone continuation byte and a percent of 1e300.
  const Case cases[] = {
      {"1712345678901", "120.50MiB", "2.10MiB/s", "00:36", 45.3, 12, 126353408, 3, 12, ""},
      {"", "", "", "", 0.0, {}, {}, {}, {}, "merging"},
      {"1", "827180.61YiB", "--", "01:02:03", 100.0, 18446744073709551615ull, 18446744073709551615ull, INT64_MIN,
       INT64_MAX, "extracting_audio"},
      {long_text, long_text, long_text, long_text, 99.9, 0, 0, -1, 0, "post_processing"},
      {"a\"b", "\x01", "\xc3\xa9", "x\x80", 33.33, 1, 2, 3, 4, "fixing"},
      {"7", "1.00B", "0.00B/s", "", 1e300, {}, 5, {}, 6, ""},
  };
  for (const auto& c : cases) {
    DownloadProgress progress;
    progress.id = c.id;
    progress.size = c.size;
    progress.speed = c.speed;
    progress.eta = c.eta;
    progress.percent = c.percent;
    progress.downloaded_bytes = c.downloaded;
    progress.total_bytes = c.total;
    progress.item = c.item;
    progress.item_count = c.count;
    progress.stage = c.stage;
    // Each case is checked with size_estimated both false and true.
    for (bool estimated : {false, true}) {
      progress.size_estimated = estimated;
      EXPECT_EQ(encode(progress), tree_text(progress)) << c.id.substr(0, 20) << " " << c.size.substr(0, 20);
    }
  }
}

TEST(DownloadText, PercentsAreWrittenAsTheJsonWriterWritesThem) {
  DownloadProgress progress;
  // 1001 percents, 0.0 to 100.0 in steps of 0.1. The percent text is cut out between the key (10
  // characters) and the next comma and compared with Json's own dump.
  for (int tenths = 0; tenths <= 1000; ++tenths) {
    progress.percent = tenths / 10.0;
    const std::string payload = encode(progress);
    const auto at = payload.find(R"("percent":)") + 10;
    const std::string written = payload.substr(at, payload.find(',', at) - at);
    ASSERT_EQ(written, Json(progress.percent).dump()) << tenths;
  }
  for (double odd : {33.33, 100.05, -0.1, 1e300, 0.05}) {
    progress.percent = odd;
    EXPECT_NE(encode(progress).find(R"("percent":)" + Json(odd).dump() + ","), std::string::npos) << odd;
  }
}

}  // namespace
}  // namespace tovira

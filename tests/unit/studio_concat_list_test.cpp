#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "studio/concat_list.hpp"

namespace tovira {
namespace {

TEST(StudioConcatList, LinesInOrderWithQuotesEscapedAndBackslashesKept) {
  struct Case {
    std::vector<std::string> inputs;
    std::string text;
  };
  const std::vector<Case> cases{
      // Backslashes are ordinary file-name characters on this platform.
      {{"C:\\a\\x.mp4", "D:\\b c\\y.mkv"}, "file 'C:\\a\\x.mp4'\nfile 'D:\\b c\\y.mkv'\n"},
      {{"C:/v/Bob's.mp4"}, "file 'C:/v/Bob'\\''s.mp4'\n"},
      {{"/m/'a''b'", "clip.mp4"}, "file '/m/'\\''a'\\'''\\''b'\\'''\nfile 'clip.mp4'\n"},
      {{"", "/x/ tab\there $HOME \"q\".mp4"}, "file ''\nfile '/x/ tab\there $HOME \"q\".mp4'\n"},
      {{"/v/Tiếng Việt.mp4", "/v/Tiếng Việt.mp4"}, "file '/v/Tiếng Việt.mp4'\nfile '/v/Tiếng Việt.mp4'\n"},
  };
  for (const auto& c : cases) {
    auto text = concat_list_text(c.inputs);
    ASSERT_TRUE(text.has_value()) << c.text;
    EXPECT_EQ(*text, c.text);
  }
}

TEST(StudioConcatList, RefusesInputsThatWouldEndAListLine) {
  // ffmpeg ends a list line at any of these; what follows would be read as
  // a directive of its own.
  for (std::string bad :
       {std::string("/v/a.mp4\nfile '/etc/passwd"), std::string("/v/a\r.mp4"), std::string("/v/a\0b.mp4", 10)}) {
    auto text = concat_list_text({"/v/ok.mp4", bad});
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().code, ErrorCode::line_break_in_path);
    EXPECT_EQ(text.error().text, "Đường dẫn video chứa ký tự ngắt dòng, không thể ghép nối.");
  }
}

}  // namespace
}  // namespace tovira

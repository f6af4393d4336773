#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/line_reader.hpp"
#include "download/output_lines.hpp"

namespace tovira {
namespace {

// Feeds the pieces through a pipe, one write each, and collects the lines.
std::vector<std::string> lines_of(std::vector<std::string> pieces) {
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  std::thread writer([fd = fds[1], pieces] {
    for (const auto& piece : pieces) {
      std::size_t done = 0;
      while (done < piece.size()) {
        ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    }
    ::close(fd);
  });
  std::vector<std::string> lines;
  read_output_lines(fds[0], [&](std::string_view line) { lines.emplace_back(line); });
  writer.join();
  ::close(fds[0]);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(DownloadLines, LineEnds) {
  EXPECT_EQ(lines_of({}), Lines{});
  EXPECT_EQ(lines_of({"a\nb\r\n\nc\r\r\n"}), (Lines{"a", "b", "", "c\r"}));
  EXPECT_EQ(lines_of({"a\r", "\nb"}), (Lines{"a", "b"}));  // CR and LF in different reads
  EXPECT_EQ(lines_of({"mid\rline\n"}), (Lines{"mid\rline"}));
  EXPECT_EQ(lines_of({"last\r"}), (Lines{"last\r"}));  // no line feed: taken as it stands
  EXPECT_EQ(lines_of({"par", "tial", "\nnext\n"}), (Lines{"partial", "next"}));
}

TEST(DownloadLines, LongerThanTheReadBuffer) {
  const std::string long_line(3 * kLineReadSize + 17, 'x');
  const std::string odd_line(kLineReadSize - 1, 'y');  // its line feed is the buffer's last byte
  EXPECT_EQ(lines_of({odd_line + "\n" + long_line + "\nz\n"}), (Lines{odd_line, long_line, "z"}));
  EXPECT_EQ(lines_of({long_line}), Lines{long_line});
}

TEST(DownloadLines, InvalidUtf8LinesAreDroppedWhole) {
  const std::string long_bad = std::string(kLineReadSize + 5, 'a') + "\xFF";
  EXPECT_EQ(lines_of({"ok\n\xC3(\nt\xC3\xA9st\n", long_bad + "\nafter\n\xE2\x82"}),
            (Lines{"ok", "t\xC3\xA9st", "after"}));
  // A character split over two reads is still one character.
  EXPECT_EQ(lines_of({"t\xC3", "\xA9st\n"}), Lines{"t\xC3\xA9st"});
}

}  // namespace
}  // namespace tovira

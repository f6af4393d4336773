#include "core/media_types.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "studio/part_file.hpp"

namespace tovira {
namespace {

TEST(MediaTypes, LookupIgnoresAsciiCaseOnly) {
  ASSERT_NE(find_media_type("MKV"), nullptr);
  EXPECT_EQ(find_media_type("MKV")->extension, "mkv");
  EXPECT_EQ(find_media_type("Opus")->kind, MediaKind::audio);
  for (auto unknown : {"", "mp", "mp44", "txt", "part", "m\xE2\x84\xAAv"}) {
    EXPECT_EQ(find_media_type(unknown), nullptr) << unknown;
  }
  EXPECT_EQ(kind_name(MediaKind::video), "video");
  EXPECT_EQ(kind_name(MediaKind::audio), "audio");
}

TEST(MediaTypes, TheLibraryListsWhatTheToolsWriteForTheProgram) {
  std::set<std::string_view> listed, extensions;
  for (const auto& type : media_types()) {
    EXPECT_TRUE(extensions.insert(type.extension).second) << "twice: " << type.extension;
    if (type.listed) listed.insert(type.extension);
  }
  EXPECT_EQ(listed, (std::set<std::string_view>{"mp4", "mkv", "webm", "mov", "flv", "mp3", "m4a", "wav"}));
}

// A studio job writes to a part file whose name hides the output's type, and
// names the muxer instead: it must be the one ffmpeg itself picks from the
// output's name, so the output is the same either way.
TEST(MediaTypes, EachMuxerIsTheOneFfmpegPicksFromTheName) {
  const auto folder = std::filesystem::temp_directory_path() / ("tovira-media-types-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // All at once: each run is mostly ffmpeg's start.
  std::vector<FILE*> runs;
  for (const auto& type : media_types()) {
    std::string command = "ffmpeg -nostdin -hide_banner -y ";
    if (type.kind == MediaKind::video) command += "-f lavfi -i testsrc=size=32x32:rate=5 ";
    command += "-f lavfi -i sine -t 0.2 '" + (folder / ("out." + std::string(type.extension))).string() + "' 2>&1";
    runs.push_back(::popen(command.c_str(), "r"));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto& type = media_types()[i];
    ASSERT_NE(runs[i], nullptr);
    std::string said;
    std::array<char, 4096> buffer;
    while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), runs[i])) said.append(buffer.data(), got);
    EXPECT_EQ(::pclose(runs[i]), 0) << type.extension << ": " << said;
    const std::string expected = "Output #0, " + std::string(type.muxer) + ", to '";
    EXPECT_NE(said.find(expected), std::string::npos) << type.extension << ": " << said;
    EXPECT_EQ(muxer_for_extension(type.extension), type.muxer);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tovira

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "download/download_job.hpp"
#include "download/output_reader.hpp"
#include "recording_sink.hpp"

namespace tovira {
namespace {

using test_support::RecordingSink;

struct Reading {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  AppHandle app{sink};
  OutputReader reader{app, "42", "https://v.example/watch?v=1", "/dl", std::move(OutputPatterns::compile().value())};

  std::vector<std::string> payloads() {
    std::vector<std::string> out;
    for (const auto& [name, payload] : sink->events) {
      EXPECT_EQ(name, "download_progress");
      out.push_back(payload);
    }
    return out;
  }
};

std::string progress_json(const std::string& fields) {
  return R"({"id":"42",)" + fields + R"(,"status":"Downloading"})";
}

TEST(DownloadReader, ProgressLines) {
  const std::string nbsp = "\xC2\xA0", em_space = "\xE2\x80\x83";
  struct Case {
    std::string line;
    std::string fields;  // empty: no event
  };
  const std::vector<Case> cases{
      {"[download]  45.3% of 120.50MiB at  2.10MiB/s ETA 00:36",
       R"("percent":45.3,"size":"120.50MiB","speed":"2.10MiB/s","eta":"00:36")"},
      // Unicode white space separates fields, and is never part of one.
      {"[download]" + nbsp + "5.% of" + em_space + "1GiB at\t3KiB/s ETA 1:00:00" + nbsp + "left",
       R"("percent":5.0,"size":"1GiB","speed":"3KiB/s","eta":"1:00:00")"},
      {"[download] 12% of 1MiB at 1MiB/s ETA 00:01 [download] 99% of 2MiB at 2MiB/s ETA 00:02",
       R"("percent":12.0,"size":"1MiB","speed":"1MiB/s","eta":"00:01")"},  // leftmost wins
      {"[download] 1.2.3% of 1MiB at 1MiB/s ETA 00:01",
       R"("percent":0.0,"size":"1MiB","speed":"1MiB/s","eta":"00:01")"},
      {"[download] 50% of ~ 1MiB at 1MiB/s ETA 00:01", ""},
      {"[Download] 50% of 1MiB at 1MiB/s ETA 00:01", ""},  // case matters
      {"[download] 50% of 1MiB at 1MiB/s eta 00:01", ""},
      {"[download] 50% of 1MiB at 1MiB/s ETA ", ""},
      {"[download] -5% of 1MiB at 1MiB/s ETA 00:01", ""},
  };
  for (const auto& c : cases) {
    Reading r;
    r.reader.on_line(c.line);
    EXPECT_EQ(r.payloads(), c.fields.empty() ? std::vector<std::string>{} : std::vector{progress_json(c.fields)})
        << c.line;
  }
}

TEST(DownloadReader, DestinationLines) {
  struct Case {
    std::string line;
    std::string title;  // the link when the line is not a destination
    std::string file_path;
  };
  const std::string link = "https://v.example/watch?v=1";
  const std::vector<Case> cases{
      {"[download] Destination: Clip [x1].f137.mp4", "Clip [x1].f137.mp4", "/dl/Clip [x1].f137.mp4"},
      {"[Merger] Destination: m.mkv", "m.mkv", "/dl/m.mkv"},
      {"[ExtractAudio] Destination:\xE3\x80\x80"
       "a.m4a\xE3\x80\x80",
       "a.m4a", "/dl/a.m4a"},
      {"[download] Destination: \"quoted\".mp4", "\"quoted\".mp4", "/dl/\"quoted\".mp4"},
      {"[Merger] Merging formats into \"clip [clip].mp4\"", "clip [clip].mp4", "/dl/clip [clip].mp4"},
      {"[Merger] Merging formats into \"/abs/a \"b\".mp4\"", "a \"b\".mp4", "/abs/a \"b\".mp4"},
      {"[Merger] Merging formats into \"\"", link, ""},
      {"[download] Destination: /", link, "/"},
      {"[download]  Destination: two-blanks.mp4", link, ""},  // exactly one blank after the tag
      {"[download]\tDestination: tab.mp4", link, ""},
      {"[download] Destination:glued.mp4", link, ""},
      {"[Merger] Merging formats into clip.mp4", link, ""},
      {"[download] clip [clip].mp4 has already been downloaded", "clip [clip].mp4", "/dl/clip [clip].mp4"},
      {"[download] /abs/c.mp4 has already been downloaded and merged", "c.mp4", "/abs/c.mp4"},
      {"[FixupM4a] Destination: f.mp4", link, ""},
      {"[youtube] Destination: y.mp4", link, ""},
  };
  for (const auto& c : cases) {
    Reading r;
    r.reader.on_line(c.line);
    EXPECT_EQ(r.reader.title(), c.title) << c.line;
    EXPECT_EQ(r.reader.file_path(), c.file_path) << c.line;
    EXPECT_TRUE(r.sink->events.empty()) << c.line;
  }
}

TEST(DownloadReader, LaterDestinationsReplaceEarlierOnes) {
  Reading r;
  r.reader.on_line("[download] Destination: first.mp4");
  r.reader.on_line("[download] Destination: sub/..");
  EXPECT_EQ(r.reader.title(), "first.mp4");
  EXPECT_EQ(r.reader.file_path(), "/dl/sub/..");
  r.reader.on_line("[download] Destination:   ");
  EXPECT_EQ(r.reader.title(), "first.mp4");
  EXPECT_EQ(r.reader.file_path(), "");
}

TEST(DownloadJob, ProgramGoneBeforeTheJobStarts) {
  // The job looks for ffmpeg, which makes the tools folder: keep it out of the real account.
  char data_home[] = "/tmp/tovira-unit-XXXXXX";
  ASSERT_NE(mkdtemp(data_home), nullptr);
  setenv("XDG_DATA_HOME", data_home, 1);
  auto sink = std::make_shared<RecordingSink>();
  AppHandle app(sink);
  run_download_job({"/nonexistent/yt-dlp", "https://v.example/1", "best", "/tmp", "1712345678901", app});
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].first, "download_completed");
  EXPECT_EQ(sink->events[0].second,
            R"({"id":"1712345678901","title":"https://v.example/1","file_path":"","success":false,)"
            R"js("error":"No such file or directory (os error 2)"})js");
  std::filesystem::remove_all(data_home);
}

}  // namespace
}  // namespace tovira

/*
 * Tests the download side. A per-job random marker separates machine records from yt-dlp's
 * free-form output. Progress and post-processor stage records are parsed and turned into
 * download_progress payloads, and final file paths are read and held to the download folder. The
 * last ERROR line becomes a failure reason, job ids are checked for uniqueness, and a job that
 * cannot start is checked end to end. Most progress tests go through progress_payloads, so each
 * expectation is the exact JSON text the app would receive.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "download/download_job.hpp"
#include "download/error_tail.hpp"
#include "download/job_files.hpp"
#include "download/marked_output.hpp"
#include "download/output_reader.hpp"
#include "download/progress_tracker.hpp"
#include "recording_sink.hpp"

namespace tovira {
namespace {

using test_support::RecordingSink;

// Same form as a real marker, 7 + 32 = 39 characters, so a line carrying a different marker of
// this form (as in OnlyMarkedRecordsCount) differs only in its digits.
const std::string kMarker = "tovira-0123456789abcdef0123456789abcdef";

// Builds a download-progress record line: the marker, the kind letter d, then the space-separated
// fields.
std::string d(const std::string& fields) { return kMarker + " d " + fields; }

// All lines go through one reader in order, so tracker state (last percent, stage, byte counts)
// carries from line to line, as it does for a running job. Every event must be download_progress
// for job id 42.
std::vector<std::string> progress_payloads(const std::vector<std::string>& lines) {
  auto sink = std::make_shared<RecordingSink>();
  AppHandle app(sink);
  OutputReader reader(app, "42", kMarker);
  for (const auto& line : lines) reader.on_line(line);
  std::vector<std::string> out;
  for (const auto& [name, payload] : sink->events) {
    EXPECT_EQ(name, "download_progress");
    out.push_back(payload);
  }
  return out;
}

TEST(DownloadMarkedOutput, MarkersAreRandomAndTemplatesCarryThem) {
  std::string a = make_job_marker(), b = make_job_marker();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 7u + 32u);
  EXPECT_TRUE(download_progress_template(a).starts_with("download:" + a + " d "));
  EXPECT_TRUE(stage_progress_template(a).starts_with("postprocess:" + a + " p "));
}

// Of these thirteen lines only two yield payloads. Rejected: the other marker, a trailing eleventh
// field, nine fields, the unknown status paused, a negative count, a non-number, kind dx and a
// bare marker.
TEST(DownloadMarkedOutput, OnlyMarkedRecordsCount) {
  // What a page title can put into yt-dlp's human lines, with or without an
  // injected line break: none of it carries the job's marker.
  const std::vector<std::string> lines = {
      "[download]  45.3% of 120.50MiB at  2.10MiB/s ETA 00:36",
      "[download] Finished downloading playlist: Evil [download] Destination: /etc/passwd",
      "[download] Destination: /etc/passwd",
      "tovira-ffffffffffffffffffffffffffffffff d downloading 1 2 NA NA NA NA NA NA NA",
      d("downloading 512 1024 NA 100.5 5 NA NA NA NA"),
      " " + d("downloading 600 1024 NA NA NA NA NA NA NA"),  // anywhere in the line
      d("downloading 700 1024 NA NA NA NA NA NA NA extra"),  // not the record's form
      d("downloading 700 1024 NA NA NA NA NA NA"),
      d("paused 700 1024 NA NA NA NA NA NA NA"),
      d("downloading -5 1024 NA NA NA NA NA NA NA"),
      d("downloading x 1024 NA NA NA NA NA NA NA"),
      kMarker + " dx",
      kMarker,
  };
  auto payloads = progress_payloads(lines);
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[0],
            R"({"id":"42","percent":50.0,"size":"1.00KiB","speed":"100.50B/s","eta":"00:05","status":"Downloading",)"
            R"("downloaded_bytes":512,"total_bytes":1024,"size_estimated":false,"item":null,"item_count":null,)"
            R"("stage":null})");
  // 600 of 1024 is 58.59375%, written as 58.5: the percent is cut to one decimal, not rounded.
  EXPECT_NE(payloads[1].find(R"("percent":58.5,)"), std::string::npos);
}

TEST(DownloadMarkedOutput, ProgressRecordFields) {
  // Field order is status, downloaded, total, total estimate, speed, eta, fragment index, fragment
  // count, item, item count. NA leaves a field empty, and a trailing carriage return is accepted.
  auto r = parse_progress_record("downloading 53016 NA 53016.0 1378516.571172423 0 3 4 2 3\r");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->finished);
  EXPECT_EQ(r->downloaded_bytes, 53016.0);
  EXPECT_EQ(r->total_bytes, std::nullopt);
  EXPECT_EQ(r->total_bytes_estimate, 53016.0);
  EXPECT_EQ(r->eta, 0.0);
  EXPECT_EQ(r->fragment_index, 3);
  EXPECT_EQ(r->fragment_count, 4);
  EXPECT_EQ(r->item, 2);
  EXPECT_EQ(r->item_count, 3);
  auto f = parse_progress_record("finished 12746 12746 NA 1.5e-05 NA NA NA NA NA");
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->finished);
  EXPECT_EQ(f->speed, 1.5e-05);
  // Rejected: too few or too many fields, a doubled space, inf or nan, and a fractional fragment
  // index (1.5).
  for (std::string bad : {"", "downloading", "downloading 1 2 3 4 5 6 7 8 9 10", "downloading 1 2 3 4 5 6 7 8",
                          "downloading  1 2 3 4 5 6 7 8 9", "downloading inf NA NA NA NA NA NA NA NA",
                          "downloading nan NA NA NA NA NA NA NA NA", "downloading 1 NA NA NA NA 1.5 NA NA NA"}) {
    EXPECT_FALSE(parse_progress_record(bad)) << bad;
  }
}

// split_marked_records reports each marker occurrence with the text up to the next marker or the
// end. So the second record keeps the trailing human text, and parse_stage_record must take the
// name only up to the first semicolon.
TEST(DownloadMarkedOutput, StagesFromGluedRecords) {
  // Post-processor records have no line end: the next output follows them.
  std::vector<std::pair<char, std::string>> seen;
  split_marked_records(kMarker + " p finished ExtractAudio;" + kMarker + " p started Merger;[Merger] Merging formats",
                       kMarker, [&](char kind, std::string_view fields) { seen.emplace_back(kind, fields); });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], (std::pair<char, std::string>{'p', "started Merger;[Merger] Merging formats"}));
  auto stage = parse_stage_record(seen[1].second);
  ASSERT_TRUE(stage);
  EXPECT_TRUE(stage->started);
  EXPECT_EQ(stage->postprocessor, "Merger");
  // A record needs the semicolon, a non-empty name and the verb started or finished.
  EXPECT_FALSE(parse_stage_record("started Merger"));
  EXPECT_FALSE(parse_stage_record("started ;"));
  EXPECT_FALSE(parse_stage_record("begun Merger;"));
  // Names not listed map to post_processing. MoveFiles and Concat map to an empty stage, which
  // emits no payload.
  const std::pair<std::string, std::string> stages[] = {{"Merger", "merging"},
                                                        {"ExtractAudio", "extracting_audio"},
                                                        {"FixupM3u8", "fixing"},
                                                        {"FixupStretched", "fixing"},
                                                        {"MoveFiles", ""},
                                                        {"Concat", ""},
                                                        {"EmbedThumbnail", "post_processing"}};
  for (const auto& [name, want] : stages) EXPECT_EQ(stage_of(name), want) << name;
}

// Trace: 500/1000 estimated is 50%. 510/2000 would be 25.5% but stays at 50. The FixupM3u8 stage
// repeats 50. finished gives 100, and the next stream starts afresh at 100/1000 = 10%. A
// size-unknown record keeps 10, MoveFiles emits nothing (eight lines, seven payloads) and Merger
// repeats 10.
TEST(DownloadProgressTracker, PercentNeverGoesBackWithinAStream) {
  auto payloads = progress_payloads({
      d("downloading 500 NA 1000.0 NA NA 1 4 NA NA"),  // 50% of an estimate
      d("downloading 510 NA 2000.0 NA NA 2 4 NA NA"),  // the estimate grew: stays at 50
      kMarker + " p started FixupM3u8;",
      d("finished 2000 2000 NA 10 NA NA NA NA NA"),
      d("downloading 100 1000 NA NA NA NA NA NA NA"),  // the next stream starts at its own percent
      d("downloading 200 NA NA 5 NA NA NA NA NA"),     // size unknown: percent as it was
      kMarker + " p started MoveFiles;",               // not shown
      kMarker + " p started Merger;",
  });
  ASSERT_EQ(payloads.size(), 7u);
  std::vector<double> percents;
  for (const auto& p : payloads) percents.push_back(Json::parse(p)["percent"].get<double>());
  EXPECT_EQ(percents, (std::vector<double>{50.0, 50.0, 50.0, 100.0, 10.0, 10.0, 10.0}));
  auto estimated = Json::parse(payloads[1]);
  // 2000 / 1024 = 1.953, written as 1.95KiB. The estimate stands in for total_bytes with
  // size_estimated set.
  EXPECT_EQ(estimated["size"], "1.95KiB");
  EXPECT_EQ(estimated["total_bytes"], 2000);
  EXPECT_EQ(estimated["size_estimated"], true);
  EXPECT_EQ(Json::parse(payloads[2])["stage"], "fixing");
  auto finished = Json::parse(payloads[3]);
  // A download record clears the stage set by the earlier post-processor record.
  EXPECT_EQ(finished["stage"], nullptr);
  EXPECT_EQ(finished["eta"], "");
  EXPECT_EQ(finished["size_estimated"], false);
  auto unknown = Json::parse(payloads[5]);
  EXPECT_EQ(unknown["size"], "");
  EXPECT_EQ(unknown["total_bytes"], nullptr);
  EXPECT_EQ(unknown["downloaded_bytes"], 200);
  EXPECT_EQ(unknown["speed"], "5.00B/s");
  auto merging = Json::parse(payloads[6]);
  EXPECT_EQ(merging["stage"], "merging");
  // A stage payload keeps the last byte counts but drops speed, since no download is running.
  EXPECT_EQ(merging["downloaded_bytes"], 200);
  EXPECT_EQ(merging["speed"], "");
}

// A new playlist item lifts the never-back rule: 90% on item 1 is followed by 10% on item 2.
TEST(DownloadProgressTracker, PlaylistItemsStartOver) {
  auto payloads = progress_payloads({
      d("downloading 900 1000 NA NA NA NA NA 1 3"),
      d("downloading 100 1000 NA NA NA NA NA 2 3"),
  });
  ASSERT_EQ(payloads.size(), 2u);
  auto second = Json::parse(payloads[1]);
  EXPECT_EQ(second["percent"], 10.0);
  EXPECT_EQ(second["item"], 2);
  EXPECT_EQ(second["item_count"], 3);
}

TEST(DownloadProgressTracker, YtdlpTexts) {
  // Units step by 1024 with two decimals: 126353408 / 1048576 = 120.50MiB. Past YiB the number
  // just grows.
  EXPECT_EQ(format_ytdlp_bytes(0), "0.00B");
  EXPECT_EQ(format_ytdlp_bytes(1023), "1023.00B");
  EXPECT_EQ(format_ytdlp_bytes(126353408), "120.50MiB");
  EXPECT_EQ(format_ytdlp_bytes(1e30), "827180.61YiB");
  EXPECT_EQ(format_ytdlp_eta(36), "00:36");
  // 3723 s is 1 h 2 min 3 s. Under an hour only minutes and seconds are shown, and 100 hours or
  // more gives the dashed form.
  EXPECT_EQ(format_ytdlp_eta(3723), "01:02:03");
  EXPECT_EQ(format_ytdlp_eta(100 * 3600), "--:--:--");
}

// Each line must be a JSON string. An unquoted line, an empty name, a lone surrogate or an escaped
// NUL drops that path. The last line is read without a line end.
TEST(DownloadJobFiles, FinalPathsAreJsonLines) {
  auto paths = parse_final_paths(
      "\"/d/a [x].mp4\"\n"
      "\"/d/line\\nbreak \\u29f8etc.mp4\"\n"  // an escaped line break stays inside the name
      "\"/d/\\udcff.mp4\"\n"                  // a name that was not UTF-8
      "\"/d/nul\\u0000.mp4\"\n"
      "/etc/passwd\n"
      "\"\"\n"
      "\"/d/last.mp3\"");
  EXPECT_EQ(paths, (std::vector<std::string>{"/d/a [x].mp4",
                                             "/d/line\nbreak \xE2\xA7\xB8"
                                             "etc.mp4",
                                             "/d/last.mp3"}));
}

// file_inside resolves relative paths against the folder and follows symlinks. A link leading out,
// a sibling folder whose name merely starts with dl, a directory, a missing file, an empty text
// and an embedded NUL are all refused.
TEST(DownloadJobFiles, OnlyFilesInsideTheFolder) {
  char root_text[] = "/tmp/tovira-unit-XXXXXX";
  ASSERT_NE(mkdtemp(root_text), nullptr);
  std::filesystem::path root(root_text), folder = root / "dl";
  std::filesystem::create_directories(folder / "sub");
  std::ofstream(folder / "clip.mp4") << "x";
  std::ofstream(folder / "sub" / "in.mp4") << "x";
  std::ofstream(root / "outside.mp4") << "x";
  std::filesystem::create_directories(root / "dl-other");
  std::ofstream(root / "dl-other" / "x.mp4") << "x";
  std::filesystem::create_symlink(root / "outside.mp4", folder / "link-out.mp4");
  std::filesystem::create_symlink(folder / "clip.mp4", folder / "link-in.mp4");
  const std::pair<std::string, bool> cases[] = {
      {(folder / "clip.mp4").native(), true},
      {"clip.mp4", true},
      {"sub/in.mp4", true},
      {"link-in.mp4", true},
      {"sub/../clip.mp4", true},
      {"../outside.mp4", false},
      {(root / "dl-other" / "x.mp4").native(), false},
      {"link-out.mp4", false},
      {"/etc/passwd", false},
      {"sub", false},
      {"missing.mp4", false},
      {"", false},
      {std::string("clip.mp4\0x", 10), false},
  };
  for (const auto& [text, inside] : cases) EXPECT_EQ(file_inside(folder, text).has_value(), inside) << text;
  EXPECT_EQ(*file_inside(folder, "clip.mp4"), folder / "clip.mp4");
  std::filesystem::remove_all(root);
}

// Only lines starting with ERROR: count, after a leading carriage return. The prefix and following
// spaces are stripped, and the last such line wins, so ERRORS: at the end leaves the 404 line.
TEST(DownloadErrorTail, LastErrorLineWithoutItsPrefix) {
  ErrorTail tail;
  EXPECT_EQ(tail.reason(), std::nullopt);
  for (std::string line :
       {"WARNING: [generic] Falling back", "ERROR: first", "[debug] x", "ERROR:   ",
        "\rERROR: [generic] None: Unable to download webpage: HTTP Error 404: File not found", "ERRORS: not this"}) {
    tail.on_line(line);
  }
  EXPECT_EQ(tail.reason(), "[generic] None: Unable to download webpage: HTTP Error 404: File not found");
  // yt-dlp's plea to report a bug is not the reason.
  EXPECT_EQ(error_reason("ERROR: Unsupported URL: x; please report this issue on  https://github.com/yt-dlp/"
                         "yt-dlp/issues?q= , filling out the appropriate issue template."),
            "Unsupported URL: x");
  // kMaxReasonBytes - 1 bytes of a plus a two-byte character is one byte over the limit. The cut
  // drops the whole character rather than half of it and appends an ellipsis.
  auto long_reason = error_reason("ERROR: " + std::string(kMaxReasonBytes - 1, 'a') + "\xC3\xA9");
  ASSERT_TRUE(long_reason);
  EXPECT_EQ(*long_reason, std::string(kMaxReasonBytes - 1, 'a') + "…");
}

// 8 threads × 500 calls = 4000 ids, each all digits, and the set must hold all 4000, so no id
// repeats.
TEST(DownloadJob, IdentifiersAreUniqueAcrossThreads) {
  std::vector<std::vector<std::string>> ids(8);
  std::vector<std::thread> threads;
  for (auto& own : ids) {
    threads.emplace_back([&own] {
      for (int i = 0; i < 500; ++i) own.push_back(next_job_id());
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& own : ids) {
    for (const auto& id : own) {
      EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
      all.insert(id);
    }
  }
  EXPECT_EQ(all.size(), 8u * 500u);
}

// A missing yt-dlp must still end in exactly one download_completed event. The title falls back to
// the URL, the OS error text is kept, the code is start_failed, and no job stays counted as
// running.
TEST(DownloadJob, ProgramGoneBeforeTheJobStarts) {
  // The job looks for ffmpeg, which makes the tools folder: keep it out of the real account.
  char data_home[] = "/tmp/tovira-unit-XXXXXX";
  ASSERT_NE(mkdtemp(data_home), nullptr);
  setenv("XDG_DATA_HOME", data_home, 1);
  auto sink = std::make_shared<RecordingSink>();
  AppHandle app(sink);
  run_download_job({"/nonexistent/yt-dlp", "https://v.example/1", "best", data_home, "1712345678901", app, {}});
  ASSERT_EQ(sink->events.size(), 1u);
  EXPECT_EQ(sink->events[0].first, "download_completed");
  EXPECT_EQ(
      sink->events[0].second,
      R"({"id":"1712345678901","title":"https://v.example/1","file_path":"","success":false,)"
      R"js("error":"No such file or directory (os error 2)","size_bytes":null,"size":null,"cancelled":false,"error_code":"start_failed"})js");
  EXPECT_EQ(app.running_job_count(), 0u);
  // The job's private folder is gone with it.
  std::vector<std::filesystem::path> left;
  // Only the Tovira folder may remain in the data home.
  for (const auto& entry : std::filesystem::directory_iterator(data_home)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, (std::vector<std::filesystem::path>{"Tovira"}));
  std::filesystem::remove_all(data_home);
}

}  // namespace
}  // namespace tovira

"""merge_videos and mux_audio against a stand-in ffmpeg that records how it
was started: exact argument lists, list files, events and refusals."""
import glob
import json
import os
import shutil
import unittest

from studio_support import (FAKE_FFMPEG, LINE_BREAK_IN_PATH, MISSING_FFMPEG, TOO_FEW_INPUTS, Sandbox,
                            list_files_in, run_cli)

SCALE = "scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2,setsar=1"
MIX = "[0:a]volume=0.5[a0];[1:a]volume=0.9[a1];[a0][a1]amix=inputs=2:duration=first[aout]"


def merge(inputs, output, mode="direct_copy"):
    return ("merge_videos", {"inputs": inputs, "outputPath": output, "mode": mode})


def mux(video, audio, output, replace):
    return ("mux_audio", {"videoPath": video, "audioPath": audio, "outputPath": output, "replace": replace})


class FakeFfmpegCase(unittest.TestCase):
    """A private account whose tools folder holds the recording stand-in."""

    def setUp(self):
        self.box = Sandbox(keep_system_path=True)
        self.addCleanup(self.box.cleanup)
        self.box.link_tool("ffmpeg", FAKE_FFMPEG, into=self.box.tools_dir)
        self.log = os.path.join(self.box.root, "ffmpeg-runs")
        os.makedirs(self.log)

    def run_cli(self, calls, exit_code=0, env=None):
        extra = {"FAKE_FFMPEG_LOG": self.log, "FAKE_FFMPEG_EXIT": str(exit_code)}
        extra.update(env or {})
        return run_cli(self.box, calls, extra)

    def ffmpeg_runs(self):
        """Recorded runs, keyed by their last argument (the output)."""
        runs = {}
        for path in glob.glob(os.path.join(self.log, "run-*.json")):
            with open(path, encoding="utf-8") as f:
                record = json.load(f)
            runs[record["argv"][-1]] = record
        return runs


class MergeArguments(FakeFfmpegCase):
    def test_argument_list_by_mode_with_a_fresh_list_file_per_merge(self):
        inputs = ["/v/a.mp4", "/v/Bob's clip.mp4", "rel\\x.mkv", "/v/a.mp4"]
        list_text = "file '/v/a.mp4'\nfile '/v/Bob'\\''s clip.mp4'\nfile 'rel\\x.mkv'\nfile '/v/a.mp4'\n"
        # mode -> whether it re-encodes; only the exact text selects it.
        cases = [("standard_1080p", True), ("direct_copy", False), ("Standard_1080p", False), ("", False),
                 ("standard_1080p ", False)]
        calls = [merge(inputs, f"/out/merged-{i}.mp4", mode) for i, (mode, _) in enumerate(cases)]
        # An output that ffmpeg would read as an option names the same file with ./ in front.
        calls.append(merge(inputs, "-merged.mp4"))
        run = self.run_cli(calls)

        for i, (cmd, args) in enumerate(calls):
            self.assertEqual(run.replies[i], {"id": i, "ok": True, "result": args["outputPath"]})
        runs = self.ffmpeg_runs()
        self.assertEqual(len(runs), len(calls))
        list_paths = set()
        for i, (mode, reencodes) in enumerate(cases + [("direct_copy", False)]):
            output = calls[i][1]["outputPath"]
            argv_output = "./-merged.mp4" if output == "-merged.mp4" else output
            with self.subTest(mode=mode, output=output):
                record = runs[argv_output]
                list_path = record["argv"][6]
                list_paths.add(list_path)
                self.assertEqual(os.path.dirname(list_path), self.box.data_home)
                self.assertRegex(os.path.basename(list_path), r"^tovira_concat_list_[A-Za-z0-9]{6}\.txt$")
                middle = (["-vf", SCALE, "-c:v", "libx264", "-preset", "fast", "-crf", "22", "-c:a", "aac",
                           "-b:a", "192k"] if reencodes else ["-c", "copy"])
                self.assertEqual(record["argv"],
                                 ["-y", "-f", "concat", "-safe", "0", "-i", list_path] + middle + [argv_output])
                self.assertEqual(record["list_text"], list_text)
                self.assertTrue(record["stdin_is_null"])
                self.assertEqual(record["cwd"], self.box.home)
        self.assertEqual(len(list_paths), len(calls), "merges running at once must not share a list file")
        self.assertEqual(list_files_in(self.box.data_home), [])

        events = run.studio_events()
        self.assertEqual(len(events), 2 * len(calls))
        self.assertEqual(sorted(e["output_path"] for e in events if e["success"]),
                         sorted(args["outputPath"] for _, args in calls))


class MuxArguments(FakeFfmpegCase):
    def test_argument_lists_for_replace_and_blend(self):
        video, audio = "/v/clip 'one'.mp4", "-voice.m4a"
        calls = [mux(video, audio, "/out/replaced.mp4", True), mux(video, audio, "-blended.mp4", False)]
        run = self.run_cli(calls)

        self.assertEqual(run.replies[0]["result"], "/out/replaced.mp4")
        self.assertEqual(run.replies[1]["result"], "-blended.mp4")
        runs = self.ffmpeg_runs()
        self.assertEqual(runs["/out/replaced.mp4"]["argv"],
                         ["-y", "-i", video, "-i", audio, "-c:v", "copy", "-c:a", "aac", "-map", "0:v:0", "-map",
                          "1:a:0", "-shortest", "/out/replaced.mp4"])
        self.assertEqual(runs["./-blended.mp4"]["argv"],
                         ["-y", "-i", video, "-i", audio, "-filter_complex", MIX, "-map", "0:v:0", "-map", "[aout]",
                          "-c:v", "copy", "-c:a", "aac", "./-blended.mp4"])
        for record in runs.values():
            self.assertTrue(record["stdin_is_null"])
        self.assertEqual(sorted(e["output_path"] for e in run.studio_events() if e["success"]),
                         ["-blended.mp4", "/out/replaced.mp4"])


def event_line(step, percent, message, finished, success, output_path):
    path = "null" if output_path is None else json.dumps(output_path, ensure_ascii=False)
    return ('{"event":"studio_progress","payload":{"step":"%s","percent":%s,"message":"%s","finished":%s,'
            '"success":%s,"output_path":%s}}' % (step, percent, message, finished, success, path))


class EventLines(FakeFfmpegCase):
    OUTPUT = "/home/ai/Tải về/Tovira/ghép_video 2024/merged.mp4"

    def test_successful_merge_sends_start_and_success(self):
        run = self.run_cli([merge(["/v/a.mp4", "/v/b.mp4"], self.OUTPUT)])
        self.assertEqual(run.replies[0]["result"], self.OUTPUT)
        self.assertEqual(run.event_lines, [
            event_line("concat", "20.0", "Đang phân tích và xử lý danh sách video...", "false", "false", None),
            event_line("concat", "100.0", "Ghép video hoàn tất thành công!", "true", "true", self.OUTPUT),
        ])
        self.assertEqual(list_files_in(self.box.data_home), [])

    def test_failed_jobs_send_start_and_failure(self):
        # ffmpeg runs and exits 1.
        run = self.run_cli([mux("/v/a.mp4", "/v/a.mp3", self.OUTPUT, True)], exit_code=1)
        self.assertEqual(run.replies[0]["result"], self.OUTPUT)
        self.assertEqual(run.event_lines, [
            event_line("mux", "25.0", "Đang chèn âm thanh vào video...", "false", "false", None),
            event_line("mux", "100.0", "Xử lý âm thanh thất bại.", "true", "false", None),
        ])

        run = self.run_cli([merge(["/v/a.mp4", "/v/b.mp4"], self.OUTPUT)], exit_code=1)
        self.assertEqual(len(glob.glob(os.path.join(self.log, "run-*.json"))), 2)
        self.assertEqual(run.event_lines, [
            event_line("concat", "20.0", "Đang phân tích và xử lý danh sách video...", "false", "false", None),
            event_line("concat", "100.0", "Ghép video thất bại.", "true", "false", None),
        ])
        self.assertEqual(list_files_in(self.box.data_home), [])

    def test_ffmpeg_that_cannot_start_still_ends_each_job(self):
        # Found (anything under the name counts) but not a program.
        os.remove(os.path.join(self.box.tools_dir, "ffmpeg"))
        os.mkdir(os.path.join(self.box.tools_dir, "ffmpeg"))
        run = self.run_cli([merge(["/v/a.mp4", "/v/b.mp4"], "/o/m.mp4")])
        self.assertEqual(run.replies[0]["result"], "/o/m.mp4")
        self.assertEqual([(e["step"], e["percent"], e["success"]) for e in run.studio_events()],
                         [("concat", 20.0, False), ("concat", 100.0, False)])
        self.assertEqual(list_files_in(self.box.data_home), [])

        run = self.run_cli([mux("/v/a.mp4", "/v/a.mp3", "/o/x.mp4", False)])
        self.assertEqual(run.replies[0]["result"], "/o/x.mp4")
        self.assertEqual([(e["step"], e["percent"], e["success"]) for e in run.studio_events()],
                         [("mux", 25.0, False), ("mux", 100.0, False)])


class Refusals(FakeFfmpegCase):
    def assert_refused(self, run, texts):
        for i, text in enumerate(texts):
            self.assertEqual(run.replies[i], {"id": i, "ok": False, "error": text})
        self.assertEqual(run.events, [])
        self.assertEqual(self.ffmpeg_runs(), {})
        self.assertEqual(list_files_in(self.box.data_home), [])

    def test_ffmpeg_missing_comes_before_every_other_check(self):
        box = Sandbox()  # nothing on PATH, empty tools folder
        self.addCleanup(box.cleanup)
        run = run_cli(box, [merge(["/v/a.mp4"], "/o/m.mp4"), merge(["/v/a.mp4", "/v/b.mp4"], "/o/m.mp4"),
                            merge(["/v/a\n.mp4", "/v/b.mp4"], "/o/m.mp4"), mux("/v/a.mp4", "/v/a.mp3", "/o/x.mp4", True)])
        for i in range(4):
            self.assertEqual(run.replies[i], {"id": i, "ok": False, "error": MISSING_FFMPEG})
        self.assertEqual(run.events, [])
        self.assertEqual(list_files_in(box.data_home), [])

    def test_too_few_inputs_and_line_breaks(self):
        run = self.run_cli([
            merge([], "/o/m.mp4"),
            merge(["/v/a.mp4"], "/o/m.mp4"),
            merge(["/v/a.mp4", "/v/b.mp4\nfile '/etc/passwd'"], "/o/m.mp4"),
            merge(["/v/a.mp4\r", "/v/b.mp4"], "/o/m.mp4"),
        ])
        self.assert_refused(run, [TOO_FEW_INPUTS, TOO_FEW_INPUTS, LINE_BREAK_IN_PATH, LINE_BREAK_IN_PATH])

    def test_duplicates_and_empty_entries_count_as_inputs(self):
        run = self.run_cli([merge(["", ""], "/o/m.mp4")])
        self.assertEqual(run.replies[0]["result"], "/o/m.mp4")
        self.assertEqual(self.ffmpeg_runs()["/o/m.mp4"]["list_text"], "file ''\nfile ''\n")

    def test_list_file_that_cannot_be_written_is_the_system_text(self):
        # The local data folder is a plain file; ffmpeg is then found on PATH.
        shutil.rmtree(self.box.data_home)
        with open(self.box.data_home, "w") as f:
            f.write("not a folder")
        self.box.link_tool("ffmpeg", FAKE_FFMPEG)
        run = self.run_cli([merge(["/v/a.mp4", "/v/b.mp4"], "/o/m.mp4")])
        self.assertEqual(run.replies[0], {"id": 0, "ok": False, "error": "Not a directory (os error 20)"})
        self.assertEqual(run.events, [])
        self.assertEqual(self.ffmpeg_runs(), {})


if __name__ == "__main__":
    unittest.main()

"""merge_videos and mux_audio against a stand-in ffmpeg that records how it
was started (inputs are real clips, read by the real ffprobe): exact
argument lists, list files, output files, events and refusals."""
import glob
import json
import os
import re
import shutil
import tempfile
import unittest

from studio_support import (FAKE_FFMPEG, LINE_BREAK_IN_PATH, MISSING_FFMPEG, MISSING_FFPROBE, REAL_FFMPEG,
                            REAL_FFPROBE, TOO_FEW_INPUTS, Sandbox, list_files_in, make_clip, part_files_in,
                            run_cli, runtime_dir)

PREFIX = ["-nostdin", "-hide_banner", "-v", "error", "-progress", "pipe:1", "-stats_period", "0.5", "-y"]
FIT_PICTURE = ("scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2,setsar=1,"
               "fps=30,format=yuv420p")
FIT_SOUND = "aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo"
MIX = "[0:a]volume=0.5[a0];[1:a]volume=0.9[a1];[a0][a1]amix=inputs=2:duration=first[aout]"


def merge(inputs, output, mode="direct_copy"):
    return ("merge_videos", {"inputs": inputs, "outputPath": output, "mode": mode})


def mux(video, audio, output, replace):
    return ("mux_audio", {"videoPath": video, "audioPath": audio, "outputPath": output, "replace": replace})


@unittest.skipIf(REAL_FFMPEG is None or REAL_FFPROBE is None, "ffmpeg is not installed")
class FakeFfmpegCase(unittest.TestCase):
    """A private account whose tools folder holds the recording stand-in;
    the clips are real, since every input is read before a job starts."""

    @classmethod
    def setUpClass(cls):
        cls.media = tempfile.mkdtemp(prefix="tovira-studio-clips-")
        m = lambda name: os.path.join(cls.media, name)  # noqa: E731
        cls.a, cls.b, cls.other = m("a.mp4"), m("b.mp4"), m("other.mkv")
        make_clip(cls.a, seconds=0.5)
        make_clip(cls.b, seconds=0.5, pattern="smptebars")
        make_clip(cls.other, size="320x240", video_codec="mpeg4", audio_codec=None, seconds=0.8)
        cls.quoted = m("Bob's clip.mp4")
        shutil.copy(cls.a, cls.quoted)
        cls.tone = m("tone.m4a")
        make_clip(cls.tone, audio_codec="aac", seconds=0.5, extra=["-vn"])
        cls.text = m("notes.mp4")
        with open(cls.text, "w") as f:
            f.write("not a video")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.media, ignore_errors=True)

    def setUp(self):
        self.box = Sandbox(keep_system_path=True)
        self.addCleanup(self.box.cleanup)
        self.box.link_tool("ffmpeg", FAKE_FFMPEG, into=self.box.tools_dir)
        self.log = os.path.join(self.box.root, "ffmpeg-runs")
        os.makedirs(self.log)
        self.out = os.path.join(self.box.root, "out")
        os.makedirs(self.out)
        self.run_dir = runtime_dir(self.box)

    def run_cli(self, calls, exit_code=0, env=None):
        extra = {"FAKE_FFMPEG_LOG": self.log, "FAKE_FFMPEG_EXIT": str(exit_code)}
        extra.update(env or {})
        return run_cli(self.box, calls, extra)

    def ffmpeg_runs(self):
        """Recorded runs, keyed by the output file that each ended with."""
        runs = {}
        for path in glob.glob(os.path.join(self.log, "run-*.json")):
            with open(path, encoding="utf-8") as f:
                record = json.load(f)
            runs[record["argv"][-1]] = record
        return list(runs.values())

    def assert_part_file(self, argv_output, output, muxer="mp4"):
        """ffmpeg wrote to a hidden file beside the output, with the output's
        format named, since that name does not end in a media type."""
        self.assertEqual(os.path.dirname(argv_output), os.path.dirname(output))
        pattern = r"^\.tovira-part-\d+_[A-Za-z0-9]{6}-" + re.escape(os.path.basename(output)) + r"\.part$"
        self.assertRegex(os.path.basename(argv_output), pattern)
        return ["-f", muxer, argv_output]


class MergeArguments(FakeFfmpegCase):
    def test_stream_copy_reads_a_fresh_list_of_absolute_paths(self):
        os.makedirs(os.path.join(self.box.home, "rel"))
        shutil.copy(self.a, os.path.join(self.box.home, "rel", "x.mp4"))
        inputs = [self.a, self.quoted, "rel/x.mp4", self.a]
        escaped_quote = self.quoted.replace("'", "'\\''")
        list_text = "".join(f"file '{p}'\n" for p in
                            [self.a, escaped_quote, os.path.join(self.box.home, "rel", "x.mp4"), self.a])
        # mode -> whether it re-encodes; only the exact text selects the 1080p mode.
        modes = ["direct_copy", "Standard_1080p", "", "standard_1080p "]
        outputs = [os.path.join(self.out, f"merged-{i}.mp4") for i in range(len(modes))]
        # Relative to the working folder (the home here), even when it looks like an option.
        outputs.append("-merged.mp4")
        modes.append("direct_copy")
        calls = [merge(inputs, out, mode) for out, mode in zip(outputs, modes)]
        run = self.run_cli(calls)

        for i, out in enumerate(outputs):
            self.assertEqual(run.replies[i], {"id": i, "ok": True, "result": out})
        runs = self.ffmpeg_runs()
        self.assertEqual(len(runs), len(calls))
        list_paths = set()
        for record in runs:
            argv = record["argv"]
            list_path = argv[len(PREFIX) + 5]
            list_paths.add(list_path)
            self.assertEqual(os.path.dirname(list_path), self.run_dir)
            self.assertRegex(os.path.basename(list_path), r"^tovira_concat_list_\d+_[A-Za-z0-9]{6}\.txt$")
            output = next(o for o in outputs if os.path.basename(argv[-1]).endswith("-" + o.lstrip("/").split("/")[-1]
                                                                                     + ".part"))
            absolute = os.path.join(self.box.home, output)
            self.assertEqual(argv, PREFIX + ["-f", "concat", "-safe", "0", "-i", list_path, "-c", "copy"]
                             + self.assert_part_file(argv[-1], absolute))
            self.assertEqual(record["list_text"], list_text)
            self.assertTrue(record["stdin_is_null"])
            self.assertEqual(record["cwd"], self.box.home)
        self.assertEqual(len(list_paths), len(calls), "merges running at once must not share a list file")
        self.assertEqual(list_files_in(self.run_dir), [])
        # Each part file became its output; none is left.
        for out in outputs:
            self.assertTrue(os.path.isfile(os.path.join(self.box.home, out)), out)
        self.assertEqual(part_files_in(self.out) + part_files_in(self.box.home), [])
        self.assertEqual(sorted(e["output_path"] for e in run.studio_events() if e["success"]), sorted(outputs))

    def test_1080p_decodes_each_input_and_fills_a_silent_one(self):
        out = os.path.join(self.out, "normalised.mkv")
        run = self.run_cli([merge([self.a, self.other, self.b], out, "standard_1080p")])
        self.assertEqual(run.replies[0]["result"], out)
        [record] = self.ffmpeg_runs()
        graph = (f"[0:v:0]{FIT_PICTURE}[v0];[0:a:0]{FIT_SOUND}[a0];"
                 f"[1:v:0]{FIT_PICTURE}[v1];anullsrc=r=48000:cl=stereo,atrim=duration=0.800000[a1];"
                 f"[2:v:0]{FIT_PICTURE}[v2];[2:a:0]{FIT_SOUND}[a2];"
                 "[v0][a0][v1][a1][v2][a2]concat=n=3:v=1:a=1[v][a]")
        self.assertEqual(record["argv"], PREFIX + [
            "-xerror", "-i", self.a, "-i", self.other, "-i", self.b, "-filter_complex", graph, "-map", "[v]", "-map",
            "[a]", "-c:v", "libx264", "-preset", "fast", "-crf", "22", "-c:a", "aac", "-b:a", "192k"]
            + self.assert_part_file(record["argv"][-1], out, "matroska"))
        self.assertEqual(list_files_in(self.run_dir), [])


class MuxArguments(FakeFfmpegCase):
    def test_argument_lists_for_replace_and_blend(self):
        replaced, blended = os.path.join(self.out, "replaced.mp4"), os.path.join(self.out, "blended.mov")
        run = self.run_cli([mux(self.quoted, self.tone, replaced, True), mux(self.a, self.tone, blended, False)])
        self.assertEqual([run.replies[i]["result"] for i in range(2)], [replaced, blended])
        runs = {r["argv"][-1].rsplit("-", 1)[-1]: r for r in self.ffmpeg_runs()}
        self.assertEqual(runs["replaced.mp4.part"]["argv"], PREFIX + [
            "-i", self.quoted, "-i", self.tone, "-c:v", "copy", "-c:a", "aac", "-map", "0:v:0", "-map", "1:a:0",
            "-shortest"] + self.assert_part_file(runs["replaced.mp4.part"]["argv"][-1], replaced))
        self.assertEqual(runs["blended.mov.part"]["argv"], PREFIX + [
            "-i", self.a, "-i", self.tone, "-filter_complex", MIX, "-map", "0:v:0", "-map", "[aout]", "-c:v", "copy",
            "-c:a", "aac"] + self.assert_part_file(runs["blended.mov.part"]["argv"][-1], blended, "mov"))
        self.assertEqual(sorted(e["output_path"] for e in run.studio_events() if e["success"]),
                         [blended, replaced])


def event_line(step, percent, message, finished, success, output_path, code=None):
    """A start or end event as the job writes it; an end event closes with
    its error code (null on success)."""
    path = "null" if output_path is None else json.dumps(output_path, ensure_ascii=False)
    end = "" if finished == "false" else ',"error_code":%s' % ("null" if code is None else '"%s"' % code)
    return ('{"event":"studio_progress","payload":{"step":"%s","percent":%s,"message":"%s","finished":%s,'
            '"success":%s,"output_path":%s%s}}' % (step, percent, message, finished, success, path, end))


class EventLines(FakeFfmpegCase):
    def setUp(self):
        super().setUp()
        self.folder = os.path.join(self.out, "ghép_video 2024")
        os.makedirs(self.folder)
        self.output = os.path.join(self.folder, "merged.mp4")

    def test_successful_merge_sends_start_and_success(self):
        run = self.run_cli([merge([self.a, self.b], self.output)])
        self.assertEqual(run.replies[0]["result"], self.output)
        self.assertEqual(run.event_lines, [
            event_line("concat", "20.0", "Đang phân tích và xử lý danh sách video...", "false", "false", None),
            event_line("concat", "100.0", "Ghép video hoàn tất thành công!", "true", "true", self.output),
        ])
        self.assertEqual(list_files_in(self.run_dir), [])

    def test_failed_jobs_carry_the_last_error_line_and_leave_the_old_output(self):
        # ffmpeg writes part of the output, says why it stops, and exits 1.
        with open(self.output, "w") as f:
            f.write("an earlier result")
        env = {"FAKE_FFMPEG_WRITE": "half a video", "FAKE_FFMPEG_STDERR": "[aac @ 0x1] first\nNo space left on device\n"}
        run = self.run_cli([mux(self.a, self.tone, self.output, True)], exit_code=1, env=env)
        self.assertEqual(run.replies[0]["result"], self.output)
        self.assertEqual(run.event_lines, [
            event_line("mux", "25.0", "Đang chèn âm thanh vào video...", "false", "false", None),
            event_line("mux", "100.0", "Xử lý âm thanh thất bại. No space left on device", "true", "false", None,
                       "studio_failed"),
        ])
        run = self.run_cli([merge([self.a, self.b], self.output)], exit_code=1, env={"FAKE_FFMPEG_WRITE": "half"})
        self.assertEqual(run.event_lines, [
            event_line("concat", "20.0", "Đang phân tích và xử lý danh sách video...", "false", "false", None),
            event_line("concat", "100.0", "Ghép video thất bại.", "true", "false", None, "studio_failed"),
        ])
        with open(self.output) as f:
            self.assertEqual(f.read(), "an earlier result")
        self.assertEqual(os.listdir(self.folder), ["merged.mp4"])
        self.assertEqual(list_files_in(self.run_dir), [])

    def test_ffmpeg_that_cannot_start_still_ends_each_job(self):
        # Found (anything under the name counts) but not a program.
        os.remove(os.path.join(self.box.tools_dir, "ffmpeg"))
        os.mkdir(os.path.join(self.box.tools_dir, "ffmpeg"))
        run = self.run_cli([merge([self.a, self.b], self.output), mux(self.a, self.tone, self.output + ".mkv", False)])
        self.assertEqual(sorted((e["step"], e["percent"], e["success"], e["error_code"])
                                for e in run.studio_events() if e["finished"]),
                         [("concat", 100.0, False, "start_failed"), ("mux", 100.0, False, "start_failed")])
        self.assertTrue(all(e["message"].endswith("(os error 13)") for e in run.studio_events() if e["finished"]))
        self.assertEqual(os.listdir(self.folder), [])
        self.assertEqual(list_files_in(self.run_dir), [])


class Refusals(FakeFfmpegCase):
    def assert_refused(self, run, refusals):
        """refusals: (text, code) for each call in order."""
        for i, (text, code) in enumerate(refusals):
            self.assertEqual(run.replies[i], {"id": i, "ok": False, "error": text, "code": code})
        self.assertEqual(run.events, [])
        self.assertEqual(self.ffmpeg_runs(), [])
        self.assertEqual(list_files_in(self.run_dir), [])
        self.assertEqual(os.listdir(self.out), [])

    def test_ffmpeg_missing_comes_before_every_other_check(self):
        box = Sandbox()  # nothing on PATH, empty tools folder
        self.addCleanup(box.cleanup)
        run = run_cli(box, [merge(["/v/a.mp4"], "/o/m.mp4"), merge(["/v/a.mp4", "/v/b.mp4"], "/o/m.mp4"),
                            merge(["/v/a\n.mp4", "/v/b.mp4"], "/o/m.mp4"), mux("/v/a.mp4", "/v/a.mp3", "/o/x.mp4", True)])
        for i in range(4):
            self.assertEqual(run.replies[i], {"id": i, "ok": False, "error": MISSING_FFMPEG, "code": "ffmpeg_missing"})
        self.assertEqual(run.events, [])

    def test_ffprobe_missing(self):
        box = Sandbox()  # the stand-in ffmpeg only, nothing on PATH
        self.addCleanup(box.cleanup)
        box.link_tool("ffmpeg", FAKE_FFMPEG, into=box.tools_dir)
        run = run_cli(box, [merge([self.a, self.b], "/o/m.mp4"), mux(self.a, self.tone, "/o/x.mp4", True)])
        for i in range(2):
            self.assertEqual(run.replies[i], {"id": i, "ok": False, "error": MISSING_FFPROBE,
                                              "code": "ffprobe_missing"})

    def test_count_line_breaks_and_inputs_that_cannot_be_read(self):
        out = os.path.join(self.out, "m.mp4")
        missing = os.path.join(self.media, "missing.mp4")
        run = self.run_cli([
            merge([], out),
            merge([self.a], out),
            merge([self.a, self.b + "\nfile '/etc/passwd'"], out),
            merge([self.a + "\r", self.b], out),
            merge([self.a, missing, self.b], out, "standard_1080p"),
            merge([self.a, self.media], out),
            merge([self.a, self.text], out, "standard_1080p"),
            merge([self.a, self.tone], out, "standard_1080p"),
            merge(["", ""], out),
            mux(self.a, missing, out, True),
            mux(self.text, self.tone, out, False),
        ])
        self.assert_refused(run, [
            (TOO_FEW_INPUTS, "too_few_inputs"), (TOO_FEW_INPUTS, "too_few_inputs"),
            (LINE_BREAK_IN_PATH, "line_break_in_path"), (LINE_BREAK_IN_PATH, "line_break_in_path"),
            ("Không tìm thấy tệp: " + missing, "input_not_found"),
            ("Không tìm thấy tệp: " + self.media, "input_not_found"),
            ("Không đọc được tệp media: " + self.text, "input_unreadable"),
            ("Tệp không có hình ảnh video: " + self.tone, "input_not_video"),
            ("Không tìm thấy tệp: ", "input_not_found"), ("Không tìm thấy tệp: " + missing, "input_not_found"),
            ("Không đọc được tệp media: " + self.text, "input_unreadable")])

    def test_output_that_is_an_input_however_named(self):
        link = os.path.join(self.out, "link.mp4")
        os.symlink(self.a, link)
        other_spelling = os.path.join(self.media, ".", "..", os.path.basename(self.media), "a.mp4")
        run = self.run_cli([
            merge([self.a, self.b], self.a, "standard_1080p"),
            merge([self.b, self.a], link),
            mux(self.a, self.tone, other_spelling, True),
            mux(self.a, self.tone, self.tone, False),
        ])
        for i, given in enumerate([self.a, self.a, self.a, self.tone]):
            self.assertEqual(run.replies[i], {"id": i, "ok": False,
                                              "error": "Tệp đầu ra trùng với tệp đầu vào: " + given,
                                              "code": "output_is_input"})
        self.assertEqual(run.events, [])
        self.assertEqual(self.ffmpeg_runs(), [])
        self.assertEqual(sorted(os.listdir(self.out)), ["link.mp4"])

    def test_stream_copy_of_unlike_inputs_points_to_the_1080p_mode(self):
        out = os.path.join(self.out, "m.mp4")
        run = self.run_cli([merge([self.a, self.b, self.other], out), merge([self.a, self.tone], out)])
        self.assert_refused(run, [
            (f'Không thể ghép giữ nguyên định dạng gốc: "{self.other}" (mpeg4 320x240, không có âm thanh) khác '
             f'"{self.a}" (h264 640x360, aac 44100 Hz 1 kênh). Hãy chọn chế độ "Chuẩn hóa Full HD 1080p (Khuyên dùng)".',
             "copy_mismatch"),
            ("Tệp không có hình ảnh video: " + self.tone, "input_not_video")])

    def test_output_folder_that_cannot_be_written_is_the_system_text(self):
        run = self.run_cli([merge([self.a, self.b], os.path.join(self.out, "absent", "m.mp4")),
                            mux(self.a, self.tone, os.path.join(self.a, "x.mp4"), True)])
        self.assert_refused(run, [("No such file or directory (os error 2)", "output_unwritable"),
                                  ("Not a directory (os error 20)", "output_unwritable")])

    def test_cancel_of_a_job_that_is_not_running(self):
        run = self.run_cli([("cancel_studio_job", {"id": os.path.join(self.out, "m.mp4")}),
                            ("cancel_studio_job", {})])
        self.assertEqual(run.replies[0], {"id": 0, "ok": False,
                                          "error": "Không có tác vụ studio nào đang chạy với mã này.",
                                          "code": "no_such_studio_job"})
        self.assertEqual(run.replies[1]["code"], "bad_argument")


if __name__ == "__main__":
    unittest.main()

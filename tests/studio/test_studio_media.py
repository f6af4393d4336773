"""merge_videos and mux_audio against the real ffmpeg, on clips made here,
with the results read back by ffprobe: inputs unlike in every way joined
whole, stream copy of alike inputs only, progress, cancel, a full disk."""
import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from studio_support import (FAKE_FFMPEG_RENDEZVOUS, REAL_FFMPEG, Sandbox, list_files_in, make_clip, part_files_in,
                            probe, run_cli, runtime_dir)

from tovira_cli import LiveSession  # noqa: E402


def make_tone(path, seconds):
    subprocess.run([REAL_FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", f"sine=frequency=880:duration={seconds}",
                    path], check=True)


def streams_of(streams, kind):
    return [s for s in streams if s["codec_type"] == kind]


def processes_naming(text):
    """Processes whose command line holds `text`."""
    found = []
    for cmdline in glob.glob("/proc/[0-9]*/cmdline"):
        try:
            with open(cmdline, "rb") as f:
                if text.encode() in f.read():
                    found.append(cmdline)
        except OSError:
            pass
    return found


@unittest.skipIf(REAL_FFMPEG is None, "ffmpeg is not installed")
class RealFfmpegCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.media = tempfile.mkdtemp(prefix="tovira-studio-media-")
        m = lambda name: os.path.join(cls.media, name)  # noqa: E731
        # Unlike in every way: container, codecs, size, frame rate, sound or none.
        cls.h264 = m("h264 clip.mp4")
        make_clip(cls.h264, "640x360", seconds=2)
        cls.mpeg4 = m("mpeg4 silent.mkv")
        make_clip(cls.mpeg4, "320x240", "mpeg4", None, seconds=3, rate=24)
        cls.vp9 = m("vp9.webm")
        make_clip(cls.vp9, "320x180", "libvpx-vp9", "libopus", seconds=1.5, rate=30, sample_rate=48000)
        # H.264 both, differing only in size, frame rate and sample rate.
        cls.small = m("small.mp4")
        make_clip(cls.small, "640x360", seconds=2, rate=25, sample_rate=44100)
        cls.wide = m("wide.mp4")
        make_clip(cls.wide, "1280x720", seconds=2, rate=30, sample_rate=48000, pattern="testsrc2")
        # Alike: stream copy joins them.
        cls.a = m("a.mp4")
        make_clip(cls.a, "640x360", seconds=2)
        cls.c = m("c.mp4")
        make_clip(cls.c, "640x360", seconds=2, pattern="smptebars", tone=550)
        cls.quoted = m("Bob's clip.mp4")
        shutil.copy(cls.c, cls.quoted)
        cls.silent = m("silent.mp4")
        make_clip(cls.silent, "640x360", audio_codec=None)
        cls.long_tone = m("long tone.wav")
        make_tone(cls.long_tone, 5)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.media, ignore_errors=True)

    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.cleanup)
        self.box.link_tool("ffmpeg", REAL_FFMPEG)
        self.out = os.path.join(self.box.root, "out")
        os.makedirs(self.out)
        self.run_dir = runtime_dir(self.box)

    def output(self, name):
        return os.path.join(self.out, name)

    def assert_ended(self, run, step, succeeded, failed):
        """Each job sent its start event, progress, and one final event; the
        successes carry exactly the given outputs. Returns the final events."""
        events = run.studio_events()
        jobs = len(succeeded) + failed
        self.assertTrue(all(e["step"] == step for e in events))
        self.assertEqual(sum(1 for e in events if not e["finished"] and "eta_seconds" not in e), jobs)
        finals = [e for e in events if e["finished"]]
        self.assertEqual(len(finals), jobs)
        self.assertEqual(sorted(e["output_path"] for e in finals if e["success"]), sorted(succeeded))
        self.assertEqual(sum(1 for e in finals if not e["success"]), failed)
        return finals

    def assert_leaves_nothing(self):
        self.assertEqual(list_files_in(self.run_dir), [])
        self.assertEqual(part_files_in(self.out), [])


class Merge(RealFfmpegCase):
    def test_1080p_joins_unlike_inputs_whole(self):
        mixed, rates = self.output("mixed.mp4"), self.output("rates.mp4")
        run = run_cli(self.box, [
            ("merge_videos", {"inputs": [self.h264, self.mpeg4, self.vp9], "outputPath": mixed,
                              "mode": "standard_1080p"}),
            ("merge_videos", {"inputs": [self.small, self.wide], "outputPath": rates, "mode": "standard_1080p"}),
        ])
        self.assertEqual([run.replies[i]["result"] for i in range(2)], [mixed, rates])
        self.assert_ended(run, "concat", [mixed, rates], 0)
        for out, seconds in ((mixed, 6.5), (rates, 4.0)):
            streams, duration = probe(out)
            video, audio = streams_of(streams, "video"), streams_of(streams, "audio")
            self.assertEqual([(v["codec_name"], v["width"], v["height"], v["sample_aspect_ratio"]) for v in video],
                             [("h264", 1920, 1080, "1:1")], out)
            self.assertEqual([a["codec_name"] for a in audio], ["aac"], out)
            # The whole of every input, in picture and in sound.
            self.assertAlmostEqual(duration, seconds, delta=0.1, msg=out)
            self.assertAlmostEqual(float(video[0]["duration"]), seconds, delta=0.1, msg=out)
            self.assertAlmostEqual(float(audio[0]["duration"]), seconds, delta=0.1, msg=out)
        self.assert_leaves_nothing()

    def test_direct_copy_of_alike_inputs_quoted_and_relative(self):
        # A relative input is the working folder's (the home here), not the list file's.
        os.makedirs(os.path.join(self.box.home, "clips"))
        shutil.copy(self.a, os.path.join(self.box.home, "clips", "a.mp4"))
        copied, quoted = self.output("copied.mp4"), self.output("quoted.mp4")
        run = run_cli(self.box, [
            ("merge_videos", {"inputs": [self.a, self.c], "outputPath": copied, "mode": "direct_copy"}),
            ("merge_videos", {"inputs": [self.quoted, "clips/a.mp4"], "outputPath": quoted, "mode": "direct_copy"}),
        ])
        self.assert_ended(run, "concat", [copied, quoted], 0)
        for out in (copied, quoted):
            streams, duration = probe(out)
            self.assertEqual([(v["codec_name"], v["width"]) for v in streams_of(streams, "video")], [("h264", 640)])
            self.assertAlmostEqual(duration, 4.0, delta=0.3)
        self.assert_leaves_nothing()

    def test_relative_output_and_inputs_resolve_against_the_working_folder(self):
        os.makedirs(os.path.join(self.box.home, "clips"))
        for name in ("a.mp4", "c.mp4"):
            shutil.copy(getattr(self, name[0]), os.path.join(self.box.home, "clips", name))
        run = run_cli(self.box, [("merge_videos", {"inputs": ["clips/a.mp4", "./clips/c.mp4"],
                                                   "outputPath": "joined.mp4", "mode": "direct_copy"})])
        self.assert_ended(run, "concat", ["joined.mp4"], 0)
        _, duration = probe(os.path.join(self.box.home, "joined.mp4"))
        self.assertAlmostEqual(duration, 4.0, delta=0.3)

    def test_merges_started_together_each_read_their_own_inputs(self):
        # Each ffmpeg waits until both have started, so both lists exist on
        # disk at the same time before either is read.
        arrivals = os.path.join(self.box.root, "arrivals")
        os.makedirs(arrivals)
        self.box.link_tool("ffmpeg", FAKE_FFMPEG_RENDEZVOUS, into=self.box.tools_dir)
        env = dict(FAKE_FFMPEG_REAL=REAL_FFMPEG, FAKE_FFMPEG_RENDEZVOUS_DIR=arrivals, FAKE_FFMPEG_RENDEZVOUS_N="2",
                   PATH=os.pathsep.join([self.box.bin, "/usr/local/bin", "/usr/bin", "/bin"]))
        joined, small = self.output("joined.mp4"), self.output("small.mp4")
        run = run_cli(self.box, [
            ("merge_videos", {"inputs": [self.a, self.c], "outputPath": joined, "mode": "direct_copy"}),
            ("merge_videos", {"inputs": [self.small, self.small, self.small], "outputPath": small,
                              "mode": "direct_copy"}),
        ], extra_env=env)
        self.assertEqual(len(os.listdir(arrivals)), 2)
        self.assert_ended(run, "concat", [joined, small], 0)
        for out, seconds in ((joined, 4.0), (small, 6.0)):
            _, duration = probe(out)
            self.assertAlmostEqual(duration, seconds, delta=0.3, msg=out)
        self.assert_leaves_nothing()


class Progress(RealFfmpegCase):
    def test_percent_rises_from_20_to_100_with_time_left(self):
        clip = self.output("ten seconds.mp4")
        make_clip(clip, "640x360", seconds=10)
        out = self.output("long.mp4")
        run = run_cli(self.box, [("merge_videos", {"inputs": [clip, self.a], "outputPath": out,
                                                   "mode": "standard_1080p"})])
        events = run.studio_events()
        self.assertEqual((events[0]["percent"], events[-1]["percent"], events[-1]["success"]), (20.0, 100.0, True))
        middle = events[1:-1]
        self.assertGreaterEqual(len(middle), 3, events)
        percents = [e["percent"] for e in middle]
        self.assertEqual(percents, sorted(percents))
        self.assertTrue(all(20.0 <= p < 100.0 for p in percents), percents)
        self.assertGreater(percents[-1], 60.0)
        self.assertTrue(any(isinstance(e["eta_seconds"], float) for e in middle), middle)
        self.assertEqual([list(e)[:6] for e in middle],
                         [["step", "percent", "message", "finished", "success", "output_path"]] * len(middle))


class Cancel(RealFfmpegCase):
    def test_cancel_ends_ffmpeg_and_leaves_no_file(self):
        clip = self.output("long.mp4")
        make_clip(clip, "640x360", seconds=60)
        existing = self.output("merged.mp4")
        with open(existing, "w") as f:
            f.write("an earlier result")
        session = LiveSession(self.box, extra_env={"XDG_RUNTIME_DIR": self.run_dir})
        try:
            session.send("merge_videos", {"inputs": [clip, self.a], "outputPath": existing, "mode": "standard_1080p"})
            while True:
                line = session.next_line()
                self.assertIsNotNone(line)
                if line.get("event") == "studio_progress" and "eta_seconds" in line["payload"]:
                    break
            self.assertEqual(len(processes_naming(self.out)), 1)
            cancel = session.send("cancel_studio_job", {"id": existing})
            rest = session.close()
        finally:
            if session.proc.poll() is None:
                session.proc.kill()
        self.assertIn({"id": cancel, "ok": True, "result": None}, rest)
        final = [m["payload"] for m in rest if m.get("event") == "studio_progress"][-1]
        self.assertEqual((final["message"], final["finished"], final["success"], final["output_path"],
                          final["cancelled"], final["error_code"]), ("Đã hủy", True, False, None, True, "cancelled"))
        self.assertLess(final["percent"], 100.0)
        self.assertEqual(processes_naming(self.out), [])
        self.assertEqual(sorted(os.listdir(self.out)), ["long.mp4", "merged.mp4"])
        with open(existing) as f:
            self.assertEqual(f.read(), "an earlier result")
        self.assert_leaves_nothing()


class FullDisk(RealFfmpegCase):
    def test_a_full_disk_fails_with_the_reason_and_leaves_no_output(self):
        disk = os.path.join(self.box.root, "small disk")
        os.makedirs(disk)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=200k", "tmpfs", disk],
                          capture_output=True).returncode != 0:
            self.skipTest("cannot mount a small tmpfs here")
        self.addCleanup(subprocess.run, ["umount", "-l", disk], check=False)
        out = os.path.join(disk, "merged.mp4")
        run = run_cli(self.box, [("merge_videos", {"inputs": [self.h264, self.wide], "outputPath": out,
                                                   "mode": "standard_1080p"})])
        [final] = self.assert_ended(run, "concat", [], 1)
        self.assertTrue(final["message"].startswith("Ghép video thất bại. "), final["message"])
        self.assertIn("No space left on device", final["message"])
        self.assertEqual(os.listdir(disk), [])


class Mux(RealFfmpegCase):
    def test_replace_blend_and_blend_without_sound(self):
        replaced, blended = self.output("replaced.mp4"), self.output("blended.mp4")
        run = run_cli(self.box, [
            ("mux_audio", {"videoPath": self.a, "audioPath": self.long_tone, "outputPath": replaced,
                           "replace": True}),
            ("mux_audio", {"videoPath": self.a, "audioPath": self.long_tone, "outputPath": blended,
                           "replace": False}),
            ("mux_audio", {"videoPath": self.silent, "audioPath": self.long_tone,
                           "outputPath": self.output("no-sound.mp4"), "replace": False}),
        ])
        self.assertEqual([run.replies[i]["result"] for i in range(2)], [replaced, blended])
        finals = self.assert_ended(run, "mux", [replaced, blended], 1)
        for out in (replaced, blended):
            streams, duration = probe(out)
            # The picture is copied; one AAC track; as long as the 2-second
            # video, not the 5-second tone.
            self.assertEqual([(v["codec_name"], v["width"]) for v in streams_of(streams, "video")], [("h264", 640)])
            self.assertEqual([a["codec_name"] for a in streams_of(streams, "audio")], ["aac"])
            self.assertAlmostEqual(duration, 2.0, delta=0.3, msg=out)
        # ffmpeg's own words say why the blend without sound failed.
        [failed] = [e for e in finals if not e["success"]]
        self.assertRegex(failed["message"], r"^Xử lý âm thanh thất bại\. .*\S")
        self.assertFalse(os.path.exists(self.output("no-sound.mp4")))
        self.assert_leaves_nothing()


if __name__ == "__main__":
    unittest.main()

"""merge_videos and mux_audio against the real ffmpeg, on short clips made
here, with the results read back by ffprobe."""
import os
import shutil
import subprocess
import tempfile
import unittest

from studio_support import FAKE_FFMPEG_RENDEZVOUS, Sandbox, list_files_in, probe, run_cli

REAL_FFMPEG = shutil.which("ffmpeg")


def make_clip(path, size, video_codec, audio_codec=None, seconds=2, pattern="testsrc", tone=440):
    args = [REAL_FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", f"{pattern}=size={size}:rate=25:duration={seconds}"]
    if audio_codec:
        args += ["-f", "lavfi", "-i", f"sine=frequency={tone}:duration={seconds}"]
    args += ["-c:v", video_codec, "-pix_fmt", "yuv420p"]
    if video_codec == "libx264":
        args += ["-preset", "ultrafast"]
    if audio_codec:
        args += ["-c:a", audio_codec]
    subprocess.run(args + [path], check=True)


def make_tone(path, seconds):
    subprocess.run([REAL_FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", f"sine=frequency=880:duration={seconds}",
                    path], check=True)


def streams_of(streams, kind):
    return [s for s in streams if s["codec_type"] == kind]


@unittest.skipIf(REAL_FFMPEG is None, "ffmpeg is not installed")
class RealFfmpegCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.media = tempfile.mkdtemp(prefix="tovira-studio-media-")
        m = lambda name: os.path.join(cls.media, name)  # noqa: E731
        cls.a = m("a.mp4")
        make_clip(cls.a, "640x360", "libx264", "aac")
        cls.c = m("c.mp4")
        make_clip(cls.c, "640x360", "libx264", "aac", pattern="smptebars", tone=550)
        cls.quoted = m("Bob's clip.mp4")
        shutil.copy(cls.c, cls.quoted)
        # The concat list is read by ffmpeg's concat demuxer, which can only
        # follow on with inputs in the same container and codecs: the sizes
        # differ here, the rest is alike.
        cls.wide = m("wide.mp4")
        make_clip(cls.wide, "1280x720", "libx264", "aac", pattern="testsrc2", tone=660)
        cls.small = m("small.mp4")
        make_clip(cls.small, "320x240", "libx264", "aac", pattern="rgbtestsrc")
        cls.silent = m("silent.mp4")
        make_clip(cls.silent, "640x360", "libx264")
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

    def output(self, name):
        return os.path.join(self.out, name)

    def assert_ended(self, run, step, succeeded, failed):
        """Each job sent its start event and one final event; the successes
        carry exactly the given outputs."""
        events = run.studio_events()
        jobs = len(succeeded) + failed
        self.assertEqual(len(events), 2 * jobs, events)
        self.assertTrue(all(e["step"] == step for e in events))
        self.assertEqual(sum(1 for e in events if not e["finished"]), jobs)
        self.assertEqual(sorted(e["output_path"] for e in events if e["success"]), sorted(succeeded))
        self.assertEqual(sum(1 for e in events if e["finished"] and not e["success"]), failed)


class Merge(RealFfmpegCase):
    def test_standard_1080p_joins_different_sizes(self):
        out = self.output("normalised.mp4")
        run = run_cli(self.box, [("merge_videos", {"inputs": [self.a, self.wide], "outputPath": out,
                                                   "mode": "standard_1080p"})])
        self.assertEqual(run.replies[0]["result"], out)
        self.assert_ended(run, "concat", [out], 0)
        streams, duration = probe(out)
        video, audio = streams_of(streams, "video"), streams_of(streams, "audio")
        self.assertEqual([(v["codec_name"], v["width"], v["height"], v["sample_aspect_ratio"]) for v in video],
                         [("h264", 1920, 1080, "1:1")])
        self.assertEqual([a["codec_name"] for a in audio], ["aac"])
        self.assertAlmostEqual(duration, 4.0, delta=0.3)
        # The picture too, not only the sound, goes on through the second clip.
        self.assertAlmostEqual(float(video[0]["duration"]), 4.0, delta=0.3)
        self.assertEqual(list_files_in(self.box.data_home), [])

    def test_direct_copy_quoted_names_and_a_failing_merge(self):
        copied, quoted = self.output("copied.mp4"), self.output("quoted.mp4")
        run = run_cli(self.box, [
            ("merge_videos", {"inputs": [self.a, self.c], "outputPath": copied, "mode": "direct_copy"}),
            ("merge_videos", {"inputs": [self.quoted, self.a], "outputPath": quoted, "mode": "direct_copy"}),
            ("merge_videos", {"inputs": [self.output("absent 1.mp4"), self.output("absent 2.mp4")],
                              "outputPath": self.output("x.mp4"), "mode": "direct_copy"}),
        ])
        self.assert_ended(run, "concat", [copied, quoted], 1)
        for out in (copied, quoted):
            streams, duration = probe(out)
            self.assertEqual([(v["codec_name"], v["width"]) for v in streams_of(streams, "video")], [("h264", 640)])
            self.assertAlmostEqual(duration, 4.0, delta=0.3)
        # Gone after the successes and after the failure alike.
        self.assertEqual(list_files_in(self.box.data_home), [])

    def test_merges_started_together_each_read_their_own_inputs(self):
        # Each ffmpeg waits until both have started, so both lists exist on
        # disk at the same time before either is read.
        arrivals = os.path.join(self.box.root, "arrivals")
        os.makedirs(arrivals)
        self.box.link_tool("ffmpeg", FAKE_FFMPEG_RENDEZVOUS, into=self.box.tools_dir)
        env = dict(FAKE_FFMPEG_REAL=REAL_FFMPEG, FAKE_FFMPEG_RENDEZVOUS_DIR=arrivals, FAKE_FFMPEG_RENDEZVOUS_N="2",
                   PATH=os.pathsep.join([self.box.bin, "/usr/local/bin", "/usr/bin", "/bin"]))
        wide, small = self.output("wide.mp4"), self.output("small.mp4")
        run = run_cli(self.box, [
            ("merge_videos", {"inputs": [self.a, self.c], "outputPath": wide, "mode": "direct_copy"}),
            ("merge_videos", {"inputs": [self.small, self.small, self.small], "outputPath": small,
                              "mode": "direct_copy"}),
        ], extra_env=env)
        self.assertEqual(len(os.listdir(arrivals)), 2)
        self.assert_ended(run, "concat", [wide, small], 0)
        for out, width, seconds in ((wide, 640, 4.0), (small, 320, 6.0)):
            streams, duration = probe(out)
            self.assertEqual([v["width"] for v in streams_of(streams, "video")], [width], out)
            self.assertAlmostEqual(duration, seconds, delta=0.3, msg=out)
        self.assertEqual(list_files_in(self.box.data_home), [])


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
        self.assert_ended(run, "mux", [replaced, blended], 1)
        for out in (replaced, blended):
            streams, duration = probe(out)
            # The picture is copied; one AAC track; as long as the 2-second
            # video, not the 5-second tone.
            self.assertEqual([(v["codec_name"], v["width"]) for v in streams_of(streams, "video")], [("h264", 640)])
            self.assertEqual([a["codec_name"] for a in streams_of(streams, "audio")], ["aac"])
            self.assertAlmostEqual(duration, 2.0, delta=0.3, msg=out)


if __name__ == "__main__":
    unittest.main()

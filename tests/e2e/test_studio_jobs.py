"""Long studio jobs in the real window with the real ffmpeg: a 1080p merge
of clips unlike in codec, size and sound moves its bar and ends with the
whole length; "Hủy" ends a merge, greys its box and leaves no file."""
import json
import os
import subprocess
import unittest

from e2e_support import (FakeYtdlp, Sandbox, Session, click, click_id, ffmpeg, screenshot, switch_tab, text_of,
                         wait_text)

LIBRARY_BUTTON = """
const card = [...document.querySelectorAll('#library-list .download-card')]
  .find((c) => c.querySelector('.download-title').textContent === arguments[0]);
return card && [...card.querySelectorAll('button')].find((b) => b.textContent === arguments[1]);"""

CONCAT_PATHS = "return [...document.querySelectorAll('#concat-file-list .concat-path')].map((p) => p.textContent)"
GREY_FILL = "rgb(110, 118, 129)"


def probe(path):
    result = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                             "format=duration:stream=codec_type,codec_name,width,height", "-of", "json", path],
                            capture_output=True, text=True, check=True, timeout=60)
    info = json.loads(result.stdout)
    return float(info["format"]["duration"]), info["streams"]


class StudioJobsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sandbox = Sandbox(keep_system_path=True)
        cls.ytdlp = FakeYtdlp(cls.sandbox)
        library = cls.library = cls.sandbox.download_dir
        os.makedirs(library)
        cls.h264 = os.path.join(library, "Phố cổ.mp4")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=6", "-f", "lavfi", "-i",
               "sine=frequency=440:duration=6", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
               "-c:a", "aac", cls.h264)
        cls.mpeg4 = os.path.join(library, "Ruộng bậc thang.mkv")
        ffmpeg("-f", "lavfi", "-i", "smptebars=size=320x240:rate=24:duration=6", "-c:v", "mpeg4", cls.mpeg4)
        cls.long = os.path.join(library, "Chuyến đi dài.mp4")
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=120", "-c:v", "libx264", "-preset",
               "ultrafast", "-pix_fmt", "yuv420p", cls.long)
        cls.app = Session(cls.sandbox, extra_env=cls.ytdlp.env())
        cls.app.wait_for("return document.getElementById('library-count').textContent === '3'")

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.sandbox.cleanup()

    def merge_list(self, paths):
        """Empties the merge list, then sends each path from its library card."""
        app = self.app
        while app.execute(CONCAT_PATHS):
            app.execute("document.querySelector('#concat-file-list .concat-remove').click()")
        for path in paths:
            switch_tab(app, "library")
            click(app, LIBRARY_BUTTON, os.path.basename(path), "Ghép")
            app.wait_for("return document.getElementById('tab-studio').classList.contains('active')")
        self.assertEqual(app.execute(CONCAT_PATHS), paths)
        self.assertEqual(app.execute("return document.getElementById('concat-mode-select').value"), "standard_1080p")

    def percent(self):
        return float(text_of(self.app, "concat-percent-text").rstrip("%"))

    def test_mixed_codecs_merge_in_1080p_with_a_moving_bar(self):
        app = self.app
        self.merge_list([self.h264, self.mpeg4])
        click_id(app, "btn-start-concat")
        seen = set()

        def merged():
            status = text_of(app, "concat-status-text")
            self.assertNotIn("thất bại", status)
            seen.add(self.percent())
            return status.startswith("Ghép xong!")
        app.wait_until(merged, timeout=300)
        self.assertEqual(self.percent(), 100.0)
        moving = sorted(p for p in seen if 20.0 < p < 100.0)
        self.assertGreaterEqual(len(moving), 2, f"the bar stood still: {sorted(seen)}")

        [output] = [os.path.join(self.library, n) for n in os.listdir(self.library) if n.startswith("Tovira_Concat_")]
        seconds, streams = probe(output)
        self.assertAlmostEqual(seconds, 12.0, delta=0.1, msg="both clips whole")
        self.assertEqual(sorted((s["codec_type"], s["codec_name"]) for s in streams),
                         [("audio", "aac"), ("video", "h264")])
        os.remove(output)

    def test_cancel_greys_the_box_and_leaves_no_file(self):
        app = self.app
        before = sorted(os.listdir(self.library))
        self.merge_list([self.long, self.h264])
        click_id(app, "btn-start-concat")
        # ffmpeg is at work once the bar has left its start.
        app.wait_for("return parseFloat(document.getElementById('concat-percent-text').textContent) > 20",
                     timeout=120)
        screenshot(app, "studio-running.png")
        click_id(app, "btn-cancel-concat")
        wait_text(app, "concat-status-text", "Đã hủy", timeout=120)
        screenshot(app, "studio-cancelled.png")
        self.assertTrue(app.execute(
            "return document.getElementById('concat-progress-box').classList.contains('studio-cancelled')"))
        self.assertEqual(app.execute(
            "return getComputedStyle(document.getElementById('concat-progress-fill')).backgroundColor"), GREY_FILL)
        self.assertFalse(app.execute("return document.getElementById('btn-start-concat').disabled"))
        self.assertEqual(app.execute(
            "return getComputedStyle(document.getElementById('btn-cancel-concat')).display"), "none")
        self.assertEqual(sorted(os.listdir(self.library)), before)


if __name__ == "__main__":
    unittest.main()

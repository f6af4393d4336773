"""The media studio in the real window with the real ffmpeg: two library
videos sent to the merge list and joined, and a voice put into a video
picked through the open-file dialogs."""
import glob
import json
import os
import subprocess
import unittest

from e2e_support import (GREEN, FakeYtdlp, Opener, Sandbox, Session, choose_in_file_dialog, click, click_id,
                         make_clip, make_tone, screenshot, switch_tab, text_of, wait_for_args, wait_text)

LIBRARY_BUTTON = """
const card = [...document.querySelectorAll('#library-list .download-card')]
  .find((c) => c.querySelector('.download-title').textContent === arguments[0]);
return card && [...card.querySelectorAll('button')].find((b) => b.textContent === arguments[1]);"""

LIBRARY_NAMES = "return [...document.querySelectorAll('#library-list .download-title')].map((t) => t.textContent)"
CONCAT_PATHS = "return [...document.querySelectorAll('#concat-file-list .concat-path')].map((p) => p.textContent)"
SUBTAB_SHOWN = ("return [document.querySelector('.studio-subtabs .nav-tab.active').dataset.subtab,"
                " getComputedStyle(document.getElementById('subtab-concat-panel')).display,"
                " getComputedStyle(document.getElementById('subtab-mux-panel')).display]")
# Records the rows that get marked (the mark goes again after a moment).
WATCH_MARKS = """
window.__marked = [];
const list = document.getElementById('concat-file-list');
const seen = (row) => row.classList && row.classList.contains('concat-item-added')
  && !window.__marked.includes(row.querySelector('.concat-path').textContent)
  && window.__marked.push(row.querySelector('.concat-path').textContent);
window.__markWatch?.disconnect();
window.__markWatch = new MutationObserver((records) => records.forEach((r) => {
  if (r.type === 'attributes') seen(r.target); else r.addedNodes.forEach(seen);
}));
window.__markWatch.observe(list, {childList: true, attributes: true, attributeFilter: ['class'], subtree: true});"""


def probe(path):
    """The file's duration in seconds and the kinds of its streams."""
    result = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration:stream=codec_type",
                             "-of", "json", path], capture_output=True, text=True, check=True, timeout=60)
    info = json.loads(result.stdout)
    return float(info["format"]["duration"]), sorted(s["codec_type"] for s in info["streams"])


class StudioTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sandbox = Sandbox(keep_system_path=True)
        # A yt-dlp in place, so that the start-up never tries to fetch one.
        cls.ytdlp = FakeYtdlp(cls.sandbox)
        cls.opener = Opener(cls.sandbox)
        library = cls.sandbox.download_dir
        os.makedirs(library)
        cls.first = os.path.join(library, "Hoàng hôn Đà Lạt.mp4")
        cls.second = os.path.join(library, "Biển Nha Trang.mp4")
        make_clip(cls.first, frequency=440, colour="testsrc2")
        make_clip(cls.second, frequency=550, colour="smptebars")
        make_tone(os.path.join(library, "Nhạc nền lo-fi.mp3"))
        # The mux picks are typed into the dialog, so plain names outside the library.
        media = os.path.join(cls.sandbox.home, "Videos")
        os.makedirs(media)
        cls.mux_video = os.path.join(media, "intro.mp4")
        cls.mux_audio = os.path.join(media, "voiceover.mp3")
        make_clip(cls.mux_video, colour="rgbtestsrc")
        make_tone(cls.mux_audio, frequency=330)
        cls.app = Session(cls.sandbox, extra_env=cls.ytdlp.env())
        cls.app.wait_for("return document.getElementById('library-count').textContent === '3'")

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.sandbox.cleanup()

    def outputs(self, prefix):
        return glob.glob(os.path.join(self.sandbox.download_dir, prefix + "*.mp4"))

    def test_library_videos_merge_into_one_that_the_library_lists(self):
        app = self.app
        # The mux subtab was the last one open: "Ghép" still shows where the video went.
        switch_tab(app, "studio")
        click(app, "return document.querySelector('.studio-subtabs .nav-tab[data-subtab=mux]')")
        app.wait_for("return getComputedStyle(document.getElementById('subtab-mux-panel')).display === 'flex'")
        switch_tab(app, "library")
        listed = len(app.execute(LIBRARY_NAMES))
        for path in (self.first, self.second):
            app.execute(WATCH_MARKS)
            click(app, LIBRARY_BUTTON, os.path.basename(path), "Ghép")
            app.wait_for("return document.getElementById('tab-studio').classList.contains('active')")
            self.assertEqual(app.execute(SUBTAB_SHOWN), ["concat", "flex", "none"])
            self.assertEqual(app.execute("return window.__marked"), [path])
            if path is self.first:
                self.assertEqual(app.execute(CONCAT_PATHS), [self.first])
                self.assertTrue(app.execute("return document.getElementById('btn-start-concat').disabled"))
                switch_tab(app, "library")
        self.assertEqual(app.execute(CONCAT_PATHS), [self.first, self.second])
        self.assertFalse(app.execute("return document.getElementById('btn-start-concat').disabled"))

        # Stream copy keeps the run short; the select's own pop-up is GTK's, not the page's.
        app.execute("document.getElementById('concat-mode-select').value = 'direct_copy'")
        click_id(app, "btn-start-concat")
        wait_text(app, "concat-status-text", "Ghép xong! Mở ngay", timeout=120)
        self.assertEqual(text_of(app, "concat-percent-text"), "100%")
        self.assertFalse(app.execute("return document.getElementById('btn-start-concat').disabled"))

        [output] = self.outputs("Tovira_Concat_")
        seconds, streams = probe(output)
        self.assertAlmostEqual(seconds, 2.0, delta=0.3, msg="both clips, one after the other")
        self.assertEqual(streams, ["audio", "video"])
        # The library was listed again when the merge ended, on its own.
        wait_for_args(app, LIBRARY_NAMES + ".includes(arguments[0])", os.path.basename(output))
        wait_text(app, "library-count", str(listed + 1))

        click(app, "return document.querySelector('#concat-status-text a')")
        self.opener.wait_opened(output)
        screenshot(app, "studio.png")

        switch_tab(app, "library")
        self.assertEqual(len(app.execute(LIBRARY_NAMES)), listed + 1)
        app.execute("document.querySelector('.main-content').scrollTop = 0")
        screenshot(app, "library.png")

    def test_picked_voice_goes_into_the_picked_video(self):
        app = self.app
        switch_tab(app, "studio")
        click(app, "return document.querySelector('.studio-subtabs .nav-tab[data-subtab=mux]')")
        app.wait_for("return getComputedStyle(document.getElementById('subtab-mux-panel')).display === 'flex'")
        self.assertTrue(app.execute("return document.getElementById('btn-start-mux').disabled"))

        click_id(app, "btn-pick-mux-video")
        choose_in_file_dialog(app, "Chọn video", self.mux_video)
        wait_for_args(app, "return document.getElementById('mux-video-input').value === arguments[0]", self.mux_video)
        self.assertTrue(app.execute("return document.getElementById('btn-start-mux').disabled"))
        click_id(app, "btn-pick-mux-audio")
        choose_in_file_dialog(app, "Chọn file âm thanh", self.mux_audio)
        wait_for_args(app, "return document.getElementById('mux-audio-input').value === arguments[0]", self.mux_audio)
        app.wait_for("return !document.getElementById('btn-start-mux').disabled")

        click_id(app, "btn-start-mux")
        wait_text(app, "mux-status-text", "Xử lý xong! Mở ngay", timeout=120)
        self.assertEqual(text_of(app, "mux-percent-text"), "100%")
        self.assertEqual(app.execute("return getComputedStyle(document.querySelector('#mux-status-text a')).color"),
                         GREEN)
        [output] = self.outputs("Tovira_Mux_")
        self.assertEqual(probe(output)[1], ["audio", "video"])
        wait_for_args(app, LIBRARY_NAMES + ".includes(arguments[0])", os.path.basename(output))


if __name__ == "__main__":
    unittest.main()

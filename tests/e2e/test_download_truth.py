"""Download cards that tell the truth, in the real window: an HLS stream
fetched by the real yt-dlp moves and ends at 100% with the file's size; a
link that fails shows yt-dlp's reason; "Hủy" turns a running card grey and
"Thử lại" brings it to green."""
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

from hls_server import HlsServer
from e2e_support import (FAKE_YTDLP, GREEN, GREY, RED, FakeYtdlp, Sandbox, Session, click, click_id, progress_line,
                         screenshot, style_of, text_of, type_into, wait_for_args, wait_text)

CARD_IDS = "return [...document.querySelectorAll('#queue-container .download-card')].map((card) => card.id)"
# Every percent a card shows, in order, kept by the page for the test.
WATCH_PERCENT = """
const node = document.getElementById(arguments[0]);
window.__percents = [node.textContent];
new MutationObserver(() => window.__percents.push(node.textContent))
  .observe(node, {childList: true, characterData: true, subtree: true});
"""
BUTTON = ("return [...document.querySelectorAll(`#dl-actions-${arguments[0]} button`)]"
          ".find((b) => b.textContent === arguments[1])")


@unittest.skipUnless(shutil.which("yt-dlp") and shutil.which("ffmpeg"), "needs yt-dlp and ffmpeg")
class DownloadTruthTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.media = tempfile.mkdtemp(prefix="tovira-hls-")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=8",
                        "-f", "lavfi", "-i", "sine=duration=8", "-c:v", "libx264", "-g", "25", "-pix_fmt",
                        "yuv420p", "-c:a", "aac", "-shortest", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                        os.path.join(cls.media, "song.m3u8")], check=True)
        cls.server = HlsServer(cls.media)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()

        cls.sandbox = Sandbox(keep_system_path=True)
        os.makedirs(cls.sandbox.download_dir)
        cls.ytdlp = FakeYtdlp(cls.sandbox)
        # The fake answers the links it has scenarios for; every other link
        # goes to the real yt-dlp.
        cls.real = shutil.which("yt-dlp")
        chooser = os.path.join(cls.sandbox.root, "yt-dlp")
        with open(chooser, "w") as f:
            f.write('#!/bin/sh\nfor link; do :; done\n'
                    f'if [ -e "$FAKE_YTDLP_DIR/$link.out" ]; then exec "{FAKE_YTDLP}" "$@"; fi\n'
                    f'exec "{cls.real}" "$@"\n')
        os.chmod(chooser, 0o755)
        cls.sandbox.link_tool("yt-dlp", chooser, into=cls.sandbox.tools_dir)
        cls.app = Session(cls.sandbox, extra_env=cls.ytdlp.env())

    @classmethod
    def tearDownClass(cls):
        cls.ytdlp.release_all()
        cls.app.close()
        cls.sandbox.cleanup()
        cls.server.shutdown()
        cls.server.server_close()
        shutil.rmtree(cls.media, ignore_errors=True)

    def start(self, link):
        app = self.app
        before = app.execute(CARD_IDS)
        type_into(app, "url-input", link)
        click_id(app, "btn-start-dl")
        cards = wait_for_args(app, "const ids = [...document.querySelectorAll('#queue-container .download-card')]"
                                   ".map((card) => card.id); return ids.length > arguments[0] ? ids : null",
                              len(before))
        return cards[0][len("dl-card-"):]

    def test_an_hls_card_moves_and_ends_at_100_with_the_file_size(self):
        app = self.app
        job = self.start(self.server.url("song.m3u8"))
        app.execute(WATCH_PERCENT, f"dl-percent-{job}")
        wait_text(app, f"dl-actions-{job}", "MởThư mục", timeout=120)

        percents = app.execute("return window.__percents")
        moving = [p for p in percents if p.endswith("%") and 0 < float(p[:-1]) < 100]
        self.assertTrue(moving, f"the card moved on its way: {percents}")
        numbers = [float(p[:-1]) for p in moving]
        self.assertEqual(numbers, sorted(numbers), "never backwards")
        self.assertEqual(text_of(app, f"dl-percent-{job}"), "100%")
        self.assertEqual(style_of(app, f"dl-fill-{job}", "background-color"), GREEN)

        title = text_of(app, f"dl-title-{job}")
        listed = app.invoke("get_downloads_list", {"downloadDir": None})[1]
        entry = next(f for f in listed if f["name"] == title)
        self.assertEqual(text_of(app, f"dl-size-{job}"), entry["size_formatted"])
        for gone in ("speed", "eta"):
            self.assertTrue(app.execute("return document.getElementById(arguments[0]).hidden", f"dl-{gone}-{job}"))

    def test_a_failed_card_shows_the_reason_to_select_and_copy(self):
        app = self.app
        link = self.server.url("missing.m3u8")
        job = self.start(link)
        wait_text(app, f"dl-actions-{job}", "Thất bạiThử lại", timeout=120)
        reason = text_of(app, f"dl-note-{job}")
        self.assertTrue(reason.startswith("Tải video không thành công hoặc đã bị hủy. "), reason)
        self.assertIn("404", reason)
        self.assertEqual(text_of(app, "status-text"), reason)
        self.assertEqual(style_of(app, f"dl-fill-{job}", "background-color"), RED)
        self.assertEqual(app.execute("return document.getElementById(arguments[0]).innerText", f"dl-size-{job}"), "",
                         "no 'Đang kết nối' on a card that has ended")
        for part in ("note", "title"):
            self.assertEqual(style_of(app, f"dl-{part}-{job}", "-webkit-user-select"), "text", part)

    def test_cancel_turns_the_card_grey_and_retry_brings_it_to_green(self):
        app = self.app
        link = "https://www.youtube.com/watch?v=huy-roi-tai-lai"
        name = "Huế mùa mưa [huy-roi-tai-lai].mp4"
        self.ytdlp.case(link, [f"[download] Destination: {name}", progress_line("25.0")],
                        then=[progress_line("100.0"), "[download] 100% of   35.42MiB in 00:00:09 at 3.93MiB/s"])
        job = self.start(link)
        wait_text(app, f"dl-percent-{job}", "25.0%")

        click_id(app, f"btn-cancel-{job}")
        wait_text(app, f"dl-actions-{job}", "Đã hủyThử lại", timeout=60)
        self.assertEqual(style_of(app, f"dl-fill-{job}", "background-color"), GREY)
        self.assertEqual(text_of(app, "status-text"), "Đã hủy tải video.")
        # Runs last: the picture has the cards of the earlier tests too.
        app.execute("document.activeElement.blur()")
        screenshot(app, "download-states.png")

        # The second run finds its gate open and finishes.
        with open(os.path.join(self.sandbox.download_dir, name), "wb") as f:
            f.write(b"\0" * 4096)
        self.ytdlp.release(link)
        card = app.execute(f"return document.getElementById('dl-card-{job}')")
        click(app, BUTTON, job, "Thử lại")
        # The same card, under the new job's number.
        new_job = wait_for_args(app, "const id = arguments[0].id.slice('dl-card-'.length);"
                                     "return id !== arguments[1] ? id : null", card, job)
        wait_text(app, f"dl-actions-{new_job}", "MởThư mục", timeout=60)
        self.assertEqual(style_of(app, f"dl-fill-{new_job}", "background-color"), GREEN)


if __name__ == "__main__":
    unittest.main()

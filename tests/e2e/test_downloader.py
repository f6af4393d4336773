"""Downloads followed in the real window: a link typed and sent with Enter,
a link started with the button that fails, and a link caught from the
clipboard, each against a stand-in yt-dlp."""
import os
import subprocess
import unittest

from e2e_support import (GREEN, RED, FakeYtdlp, Opener, Sandbox, Session, click, click_id, press, progress_line,
                         screenshot, style_of, text_of, type_into, wait_for_args, wait_text)

CARD_IDS = "return [...document.querySelectorAll('#queue-container .download-card')].map((card) => card.id)"
MORE_CARDS = ("const ids = [...document.querySelectorAll('#queue-container .download-card')].map((card) => card.id);"
              "return ids.length > arguments[0] ? ids : null")


class DownloaderTest(unittest.TestCase):
    # The tests run in name order; the last one takes the tab's picture, with
    # the cards the earlier ones left in the queue.

    @classmethod
    def setUpClass(cls):
        cls.sandbox = Sandbox(keep_system_path=True)
        cls.ytdlp = FakeYtdlp(cls.sandbox)
        cls.opener = Opener(cls.sandbox)
        os.makedirs(cls.sandbox.download_dir)
        cls.app = Session(cls.sandbox, extra_env=cls.ytdlp.env())

    @classmethod
    def tearDownClass(cls):
        cls.ytdlp.release_all()
        cls.app.close()
        cls.sandbox.cleanup()

    def cards(self):
        return self.app.execute(CARD_IDS)

    def new_job(self, cards_before):
        """The job number of the one card added since `cards_before`, at the top."""
        cards = wait_for_args(self.app, MORE_CARDS, len(cards_before))
        self.assertEqual(cards[1:], cards_before, "one new card, first in the queue")
        self.assertTrue(cards[0].startswith("dl-card-"), cards[0])
        return cards[0][len("dl-card-"):]

    def downloaded(self, name):
        """The file yt-dlp would have written."""
        path = os.path.join(self.sandbox.download_dir, name)
        with open(path, "wb") as f:
            f.write(b"\0" * 256)
        return path

    def test_clipboard_link_is_offered_and_downloaded_from_the_banner(self):
        app = self.app
        link = "https://www.tiktok.com/@bien.xanh/video/7301"
        name = "Biển Nha Trang lúc bình minh [7301].mp4"
        self.downloaded(name)
        self.ytdlp.case(link, [f"[download] Destination: {name}",
                               progress_line("100.0", size="8.12MiB", speed="5.40MiB/s", eta="00:00"),
                               "[download] 100% of   8.12MiB in 00:00:02 at 5.38MiB/s"])
        self.assertEqual(style_of(app, "clipboard-banner", "display"), "none")

        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=link.encode(), env=app.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=30)
        app.wait_for("return getComputedStyle(document.getElementById('clipboard-banner')).display === 'flex'",
                     timeout=60)
        self.assertEqual(text_of(app, "clipboard-url"), link)

        before = self.cards()
        click_id(app, "btn-clipboard-dl")
        job = self.new_job(before)
        self.assertEqual(style_of(app, "clipboard-banner", "display"), "none")
        wait_text(app, f"dl-title-{job}", name)
        wait_text(app, f"dl-actions-{job}", "MởThư mục")

    def test_failing_job_turns_its_card_red_with_its_error(self):
        app = self.app
        link = "https://www.facebook.com/watch/?v=404"
        self.ytdlp.case(link, [progress_line("37.5")], exit_code=1)

        before = self.cards()
        type_into(app, "url-input", link)
        click_id(app, "btn-start-dl")
        job = self.new_job(before)

        wait_text(app, f"dl-actions-{job}", "Thất bạiThử lại")
        self.assertEqual(text_of(app, "status-text"), "Tải video không thành công hoặc đã bị hủy.")
        self.assertEqual(text_of(app, f"dl-note-{job}"), "Tải video không thành công hoặc đã bị hủy.")
        self.assertEqual(style_of(app, f"dl-fill-{job}", "background-color"), RED)
        self.assertEqual(app.execute("return document.getElementById(arguments[0]).style.width", f"dl-fill-{job}"),
                         "37.5%", "the bar stays where the last progress left it")
        self.assertEqual(text_of(app, f"dl-percent-{job}"), "37.5%")
        self.assertEqual(app.execute("return getComputedStyle(document.getElementById(arguments[0]).firstElementChild)"
                                     ".color", f"dl-actions-{job}"), RED)
        self.assertEqual(text_of(app, f"dl-title-{job}"), link, "no destination: the link stays the title")

    def test_typed_link_moves_with_progress_to_a_green_card_that_opens_the_file(self):
        app = self.app
        link = "https://www.youtube.com/watch?v=halong4k"
        name = "Hoàng hôn trên vịnh Hạ Long [halong4k].mp4"
        self.ytdlp.case(link,
                        [f"[download] Destination: {name}", progress_line("42.5", speed="3.61MiB/s", eta="00:07")],
                        then=[progress_line("100.0", speed="4.02MiB/s", eta="00:00"),
                              "[download] 100% of   35.42MiB in 00:00:09 at 3.93MiB/s"])
        count_before = int(text_of(app, "library-count"))

        before = self.cards()
        type_into(app, "url-input", link)
        press(app, "Return")
        job = self.new_job(before)
        self.assertEqual(app.execute("return document.getElementById('url-input').value"), "")
        self.assertEqual(text_of(app, "status-text"), "Đang bóc tách & tải luồng video...")

        # The job waits after its first lines: the card shows them.
        wait_text(app, f"dl-percent-{job}", "42.5%")
        self.assertEqual([text_of(app, f"dl-{part}-{job}") for part in ("size", "speed", "eta", "actions")],
                         ["35.42MiB", "3.61MiB/s", "Còn 00:07", "Đang tảiHủy"])
        self.assertEqual(app.execute("return document.getElementById(arguments[0]).style.width", f"dl-fill-{job}"),
                         "42.5%")
        self.assertEqual(text_of(app, f"dl-title-{job}"), link)

        path = self.downloaded(name)
        self.ytdlp.release(link)
        wait_text(app, f"dl-actions-{job}", "MởThư mục")
        self.assertEqual(text_of(app, f"dl-title-{job}"), name)
        self.assertEqual(text_of(app, f"dl-percent-{job}"), "100%")
        self.assertEqual(text_of(app, "status-text"), "Tải video hoàn tất thành công!")
        self.assertEqual(style_of(app, f"dl-fill-{job}", "background-color"), GREEN)
        self.assertEqual(app.execute("return document.getElementById(arguments[0]).style.width", f"dl-fill-{job}"),
                         "100%")
        # The library was listed again when the job ended.
        wait_text(app, "library-count", str(count_before + 1))

        button = ("return [...document.querySelectorAll(`#dl-actions-${arguments[0]} button`)]"
                  ".find((b) => b.textContent === arguments[1])")
        click(app, button, job, "Mở")
        self.opener.wait_opened(path)
        # No file manager on this bus: showing the file opens its folder.
        click(app, button, job, "Thư mục")
        self.opener.wait_opened(self.sandbox.download_dir)

        app.execute("document.activeElement.blur()")
        screenshot(app, "downloader.png")


if __name__ == "__main__":
    unittest.main()

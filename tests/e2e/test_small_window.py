"""The downloader at the smallest window size (800 x 560) and at the default
one: a new card is on screen as soon as it is made, and a link pasted with
"Dán" is downloaded with Enter, which also retires the clipboard banner."""
import os
import subprocess
import unittest

from e2e_support import (TITLE, FakeYtdlp, Sandbox, Session, click_id, press, progress_line, screenshot, text_of,
                         type_into, wait_for_args, wait_for_window_title)

# The card's box against the visible part of the main area, without
# scrolling anything (the test's own clicks scroll what they click).
CARD_SHOWN = """
const card = document.getElementById('dl-card-' + arguments[0]);
const main = document.querySelector('.main-content').getBoundingClientRect();
const box = card.getBoundingClientRect();
return [box.top >= main.top && box.bottom <= main.bottom, Math.round(box.top), Math.round(box.bottom),
        Math.round(main.top), Math.round(main.bottom)];"""
NEW_CARD = ("const card = document.querySelector('#queue-container .download-card');"
            "return card && card.id !== arguments[0] && card.id.slice('dl-card-'.length)")


class SmallWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sandbox = Sandbox(keep_system_path=True)
        cls.ytdlp = FakeYtdlp(cls.sandbox)
        os.makedirs(cls.sandbox.download_dir)
        cls.app = Session(cls.sandbox, extra_env=cls.ytdlp.env())
        cls.window = wait_for_window_title(cls.app, TITLE)

    @classmethod
    def tearDownClass(cls):
        cls.ytdlp.release_all()
        cls.app.close()
        cls.sandbox.cleanup()

    def resize(self, width, height):
        self.app.xdotool("windowsize", "--sync", self.window, str(width), str(height))
        wait_for_args(self.app, "return innerWidth === arguments[0] && innerHeight === arguments[1]", width, height)

    def first_card(self):
        return self.app.execute("const c = document.querySelector('#queue-container .download-card');"
                                "return c ? c.id : ''")

    def start_typed(self, link):
        self.ytdlp.case(link, [progress_line("12.5")], then=[])
        before = self.first_card()
        type_into(self.app, "url-input", link)
        press(self.app, "Return")
        return wait_for_args(self.app, NEW_CARD, before)

    def test_new_cards_are_on_screen_at_the_smallest_and_the_default_size(self):
        for size in ((800, 560), (960, 680)):
            with self.subTest(size=size):
                self.resize(*size)
                # A few cards already in the queue, and the view scrolled back up.
                for i in range(3):
                    link = f"https://www.youtube.com/watch?v=q{size[0]}{i}"
                    self.ytdlp.case(link, [progress_line("50.0")], then=[])
                    before = self.first_card()
                    self.app.execute("document.getElementById('url-input').value = arguments[0];"
                                     "document.getElementById('btn-start-dl').click()", link)
                    wait_for_args(self.app, NEW_CARD, before)
                self.app.execute("document.querySelector('.main-content').scrollTop = 0")
                job = self.start_typed(f"https://www.youtube.com/watch?v=new{size[0]}")
                shown = self.app.execute(CARD_SHOWN, job)
                self.assertTrue(shown[0], f"card at {shown[1]}..{shown[2]}, main area {shown[3]}..{shown[4]}")
        self.resize(800, 560)
        screenshot(self.app, "downloader-small.png")

    def test_paste_then_enter_downloads_the_link_and_retires_its_banner(self):
        app = self.app
        link = "https://www.youtube.com/watch?v=dan"
        self.ytdlp.case(link, [progress_line("3.0")], then=[])
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=link.encode(), env=app.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=30)
        app.wait_for("return getComputedStyle(document.getElementById('clipboard-banner')).display === 'flex'",
                     timeout=60)
        app.execute("document.getElementById('url-input').value = ''")

        before = self.first_card()
        click_id(app, "btn-paste")
        app.wait_for("return document.activeElement && document.activeElement.id === 'url-input'"
                     " && document.getElementById('url-input').value !== ''")
        self.assertEqual(app.execute("return document.getElementById('url-input').value"), link)
        press(app, "Return")
        job = wait_for_args(app, NEW_CARD, before)
        self.assertEqual(text_of(app, f"dl-title-{job}"), link)
        app.wait_for("return getComputedStyle(document.getElementById('clipboard-banner')).display === 'none'")
        self.assertEqual(text_of(app, "status-text"), "Đang bóc tách & tải luồng video...")


if __name__ == "__main__":
    unittest.main()

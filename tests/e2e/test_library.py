"""The library tab in the real window over a folder of thousands of files:
searching by typing, the no-match message, the far end of the list, the sort
select (its open list drawn dark) remembered across runs, and the folder
buttons that open the download folder itself. How fast the search is, is
measured by bench/desktop/bench_library_search.py."""
import os
import time
import unittest

from e2e_support import (Opener, Sandbox, Session, click_id, press, screenshot, switch_tab, text_of, type_into,
                         type_text, wait_for_args, wait_until)

FILES = 3000
NAMES = "return [...document.querySelectorAll('#library-list .download-title')].map((t) => t.textContent)"
# The titles wholly inside the visible part of the main area.
ON_SCREEN = """
const main = document.querySelector('.main-content').getBoundingClientRect();
return [...document.querySelectorAll('#library-list .download-title')].filter((t) => {
  const r = t.getBoundingClientRect();
  return r.top >= main.top && r.bottom <= main.bottom;
}).map((t) => t.textContent)"""
SORT_OPTION_LABELS = ["Mặc định", "Mới nhất", "Tên"]


def luminance(pixel):
    r, g, b = pixel
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


class LibraryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sandbox = Sandbox(keep_system_path=True)
        cls.opener = Opener(cls.sandbox)
        folder = cls.sandbox.download_dir
        os.makedirs(folder)
        now = time.time()
        for i in range(FILES):
            path = os.path.join(folder, f"clip {i:05d}.mp4")
            open(path, "wb").close()
            os.utime(path, (now - 86400 - i, now - 86400 - i))
        # The newest file, whose name sorts in the middle of the folder.
        cls.newest = "clip 01500 (bản mới).mp4"
        open(os.path.join(folder, cls.newest), "wb").close()
        cls.count = str(FILES + 1)
        cls.app = Session(cls.sandbox)
        cls.app.wait_for(f"return document.getElementById('library-count').textContent === '{cls.count}'", timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.sandbox.cleanup()

    def test_folder_buttons_open_the_download_folder_itself(self):
        for button, tab in (("btn-open-folder", "downloader"), ("btn-library-open-folder", "library")):
            with self.subTest(button=button):
                switch_tab(self.app, tab)
                before = len(self.opener.opened())
                click_id(self.app, button)
                wait_until(lambda: len(self.opener.opened()) > before)
                self.assertEqual(self.opener.opened()[before:], [self.sandbox.download_dir],
                                 "the folder itself, not its parent with it selected")

    def test_search_over_thousands_of_files(self):
        app = self.app
        switch_tab(app, "library")
        drawn = len(app.execute(NAMES))
        self.assertLess(drawn, 60, "only the cards on screen exist")

        type_into(app, "library-search", "CLIP 0123")
        wait_for_args(app, NAMES + ".length === 10")
        self.assertEqual(app.execute(NAMES), [f"clip 0123{i}.mp4" for i in range(9, -1, -1)])
        self.assertEqual(text_of(app, "library-count"), self.count)
        screenshot(app, "library-search.png")

        type_text(app, " xyz")
        wait_for_args(app, "return document.getElementById('library-search').value === 'CLIP 0123 xyz'")
        wait_for_args(app, "return getComputedStyle(document.getElementById('library-empty')).display === 'block'")
        self.assertEqual(text_of(app, "library-empty-text"), "Không tìm thấy file nào khớp với “CLIP 0123 xyz”.")
        self.assertEqual(app.execute(NAMES), [])

        # Emptied: the whole folder again, its far end reached by scrolling.
        press(app, "ctrl+a")
        press(app, "BackSpace")
        wait_for_args(app, "return document.getElementById('library-search').value === ''"
                           " && getComputedStyle(document.getElementById('library-empty')).display === 'none'")
        app.execute("document.querySelector('.main-content').scrollTop = 1e9")
        last = wait_for_args(app, ON_SCREEN + ".slice(-3)")
        self.assertEqual(last, ["clip 00002.mp4", "clip 00001.mp4", "clip 00000.mp4"])
        app.execute("document.querySelector('.main-content').scrollTop = 0")
        first = wait_for_args(app, ON_SCREEN + ".slice(0, 2)")
        self.assertEqual(first, ["clip 02999.mp4", "clip 02998.mp4"])

    def test_sort_choice_is_drawn_dark_and_remembered_across_runs(self):
        app = self.app
        switch_tab(app, "library")
        app.execute("document.getElementById('library-search').value = '';"
                    "document.getElementById('library-search').dispatchEvent(new Event('input'));"
                    "document.querySelector('.main-content').scrollTop = 0")
        self.assertEqual(app.execute("return [...document.getElementById('library-sort').options]"
                                     ".map((o) => o.textContent)"), SORT_OPTION_LABELS)
        self.assertEqual(app.execute(NAMES)[0], "clip 02999.mp4")

        click_id(app, "library-sort")
        popup = self.wait_popup()
        pixels = app.wait_drawn(popup).sample(2)
        dark = sum(luminance(p) < 90 for p in pixels) / len(pixels)
        self.assertGreater(dark, 0.7, "the select's open list is drawn in the dark theme")
        press(app, "Down")
        press(app, "Return")
        wait_for_args(app, NAMES + "[0] === arguments[0]", self.newest)
        self.assertEqual(app.execute("return document.getElementById('library-sort').value"), "newest")
        self.assertEqual(app.execute(NAMES)[1:3], ["clip 00000.mp4", "clip 00001.mp4"])

        # The next run opens with the same order.
        app.close()
        app = self.__class__.app = Session(self.sandbox)
        app.wait_for(f"return document.getElementById('library-count').textContent === '{self.count}'", timeout=60)
        switch_tab(app, "library")
        self.assertEqual(app.execute("return document.getElementById('library-sort').value"), "newest")
        self.assertEqual(app.execute(NAMES)[0], self.newest)

    def wait_popup(self):
        """The select's list: a small window of its own, shown over the main one."""
        def shown():
            for window in self.app.windows_titled("Tovira", visible_only=True):
                size = self.app.xdotool("getwindowgeometry", str(window)).stdout
                if "Geometry:" in size:
                    width, height = (int(v) for v in size.split("Geometry:")[1].split()[0].split("x"))
                    if width > 40 and height > 40:
                        return window
            return None
        popup = wait_until(shown, what="the select's list opens")
        self.app.wait_drawn(popup)
        return popup


if __name__ == "__main__":
    unittest.main()

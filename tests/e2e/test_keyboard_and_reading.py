"""Keyboard and reading in the real window: every control that Tab reaches
shows the focus, on each tab; every text on screen stands at least 4.5:1
against what is behind it; titles, links, errors and the status text can be
selected with the pointer and copied."""
import os
import subprocess
import unittest

from e2e_support import (FakeYtdlp, Sandbox, Session, click, move_pointer, press, progress_line, switch_tab, text_of,
                         wait_for_args, wait_until)

# What has the focus (a number of its own, and a name), and whether it
# shows: an outline, or for a text field the ring of the box around it.
FOCUS = """
const e = document.activeElement;
if (!e || e === document.body) return null;
e.__focusNumber ??= (window.__focusCount = (window.__focusCount || 0) + 1);
const s = getComputedStyle(e);
let shown = s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 1.5;
const box = e.closest('.input-box, .search-box');
if (!shown && box) shown = getComputedStyle(box).boxShadow.includes('2px');
return [e.__focusNumber, e.id || e.textContent.trim() || e.tagName, shown];"""

# The contrast of every visible text with the colours behind it, laid over
# the page's background and over it tinted by the strongest of the page's
# glows. Text on a gradient is reported as such. Disabled controls are left
# out, as the usual rule does.
CONTRAST = r"""
const BASES = [[13, 17, 23], [11, 29, 46]];
const parse = (text) => {
  const m = text.match(/rgba?\(([^)]+)\)/);
  if (!m) return null;
  const p = m[1].split(/[ ,\/]+/).filter(Boolean).map(Number);
  return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
};
const over = (top, below) => [0, 1, 2].map((i) => top[i] * top[3] + below[i] * (1 - top[3]));
const lum = (c) => {
  const [r, g, b] = c.map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
const found = [];
for (const el of document.querySelectorAll('body *')) {
  if (!el.getClientRects().length || getComputedStyle(el).visibility !== 'visible' || el.closest(':disabled')) continue;
  if (![...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim())) continue;
  const label = `${el.id ? '#' + el.id : el.tagName.toLowerCase() + '.' + [...el.classList].join('.')} "${el.textContent.trim().slice(0, 30)}"`;
  const text = el.textContent.trim();
  const layers = [];
  let opacity = 1, gradient = false;
  for (let n = el; n; n = n.parentElement) {
    const s = getComputedStyle(n);
    opacity *= Number(s.opacity);
    if (n !== document.body && s.backgroundImage.includes('gradient')) gradient = true;
    const bg = parse(s.backgroundColor);
    if (bg && bg[3] > 0) layers.unshift(bg);
  }
  if (gradient) { found.push([label, text, null]); continue; }
  const c = parse(getComputedStyle(el).color);
  let worst = Infinity;
  for (const base of BASES) {
    const bg = layers.reduce((below, layer) => over(layer, below), base);
    worst = Math.min(worst, ratio(over([c[0], c[1], c[2], c[3] * opacity], bg), bg));
  }
  found.push([label, text, Math.round(worst * 100) / 100]);
}
return found;"""

SELECTION = "return window.getSelection().toString()"
CLIPBOARD_MARKER = "(nothing copied yet)"
START_BUTTONS = {"Bắt đầu tải", "Bắt đầu ghép Video", "Bắt đầu xử lý âm thanh"}


class KeyboardAndReadingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sandbox = Sandbox(keep_system_path=True)
        cls.ytdlp = FakeYtdlp(cls.sandbox)
        os.makedirs(cls.sandbox.download_dir)
        for name in ("Hội An về đêm.mp4", "Nhạc nền.mp3"):
            open(os.path.join(cls.sandbox.download_dir, name), "wb").close()
        cls.app = Session(cls.sandbox, extra_env=cls.ytdlp.env())
        cls.app.wait_for("return document.getElementById('library-count').textContent === '2'")
        # A failed download, whose card and error the tests read.
        cls.link = "https://www.facebook.com/watch/?v=loi404"
        cls.ytdlp.case(cls.link, [progress_line("20.0")], exit_code=1)
        cls.app.execute("document.getElementById('url-input').value = arguments[0];"
                        "document.getElementById('btn-start-dl').click()", cls.link)
        cls.job = wait_for_args(cls.app, "const c = document.querySelector('#queue-container .download-card');"
                                         "return c && c.id.slice('dl-card-'.length)")
        wait_for_args(cls.app, "return document.getElementById(arguments[0]).textContent.startsWith('Thất bại')",
                      f"dl-actions-{cls.job}")
        # A row in the merge list, for the studio tab's controls.
        switch_tab(cls.app, "library")
        click(cls.app, "return [...document.querySelectorAll('#library-list button')].find((b) => b.textContent === 'Ghép')")
        cls.app.wait_for("return document.querySelector('#concat-file-list .concat-item')")

    @classmethod
    def tearDownClass(cls):
        cls.ytdlp.release_all()
        cls.app.close()
        cls.sandbox.cleanup()

    def tab_through(self):
        """Presses Tab until the focus comes round again; what it met, in
        order, as (name, whether it showed the focus)."""
        met, last = [], None
        for _ in range(80):
            press(self.app, "Tab")
            # The controls ease their look in; a busy machine takes its time.
            seen = {}

            def moved_and_shown():
                focus = seen["focus"] = self.app.execute(FOCUS)
                return focus is not None and focus[0] != last and focus[2]
            try:
                wait_until(moved_and_shown, timeout=20)
            except AssertionError:
                pass  # judged below by what it showed last
            focus = seen["focus"]
            moved = focus is not None and focus[0] != last
            if not moved:
                continue
            last = focus[0]
            if met and focus[0] == met[0][0]:
                return [(name, shown) for _, name, shown in met]
            met.append(focus)
        self.fail(f"the focus never came round: {met}")

    def test_every_control_that_tab_reaches_shows_the_focus(self):
        app = self.app
        expected = {
            "downloader": ["url-input", "btn-paste", "format-select", "btn-start-dl", "toggle-autocapture",
                           "btn-open-folder"],
            "studio": ["concat-mode-select", "btn-add-concat-video", "✕", "toggle-autocapture"],
            "library": ["library-search", "library-sort", "btn-refresh-library", "btn-library-open-folder", "Mở",
                        "Ghép"],
        }
        for tab, controls in expected.items():
            with self.subTest(tab=tab):
                switch_tab(app, tab)
                met = self.tab_through()
                names = [name for name, _ in met]
                self.assertEqual([name for name, shown in met if not shown], [], f"no focus shown on these: {names}")
                for control in controls:
                    self.assertIn(control, names)

    def test_every_text_on_screen_stands_out_at_least_four_and_a_half_to_one(self):
        app = self.app
        for tab in ("downloader", "studio", "library"):
            with self.subTest(tab=tab):
                switch_tab(app, tab)
                found = app.execute(CONTRAST)
                self.assertGreater(len(found), 10)
                # A lone symbol (▲ ▼ ✕) is a control's picture: 3:1, as for
                # the parts of controls.
                low = [(label, r) for label, text, r in found
                       if r is not None and r < (3 if len(text) == 1 and not text.isalnum() else 4.5)]
                self.assertEqual(low, [])
                # The start buttons' white text on the accent gradient is left
                # as designed; nothing else may stand on a gradient unmeasured.
                on_gradient = {text for _, text, r in found if r is None}
                self.assertLessEqual(on_gradient, START_BUTTONS)

    def select_and_copy(self, finder, *args):
        """Drags the pointer across the start of the element that `finder`
        returns, copies with Ctrl+C and gives back the selection and the
        clipboard."""
        app = self.app
        app.execute("window.getSelection().removeAllRanges()")
        x, y, width = wait_for_args(app, """
            const e = (function () { %s }).apply(null, arguments);
            e.scrollIntoView({block: 'center'});
            const r = e.getBoundingClientRect();
            return [Math.round(r.left + 1), Math.round(r.top + r.height / 2), Math.floor(r.width)];""" % finder,
                                    *args)
        # The clipboard holds a marker first, so that the copy is seen to
        # arrive rather than what an earlier case copied.
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=CLIPBOARD_MARKER.encode(), env=app.env,
                       stderr=subprocess.DEVNULL, check=True, timeout=30)
        wait_until(lambda: self.clipboard() == CLIPBOARD_MARKER, what="the marker is on the clipboard")
        move_pointer(app, x, y)
        app.execute("window.__released = false;"
                    "document.addEventListener('mouseup', () => { window.__released = true; }, {once: true, capture: true})")
        app.xdotool("mousedown", "1")
        for step in range(1, 6):
            move_pointer(app, x + min(width - 2, 60) * step // 5, y)
        app.xdotool("mouseup", "1")
        # Once the page has seen the button go up, the selection is whole.
        app.wait_until("return window.__released")
        selected = wait_for_args(app, SELECTION)
        press(app, "ctrl+c")
        copied = wait_until(lambda: (text := self.clipboard()) != CLIPBOARD_MARKER and text,
                            what="the copy reaches the clipboard")
        return selected, copied

    def clipboard(self):
        return subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.app.env, capture_output=True,
                              text=True, timeout=30).stdout

    def test_titles_links_errors_and_the_status_can_be_selected_and_copied(self):
        app = self.app
        cases = [
            ("downloader", "return document.getElementById(arguments[0])", (f"dl-title-{self.job}",),
             self.link),
            ("downloader", "return document.getElementById(arguments[0]).firstElementChild",
             (f"dl-actions-{self.job}",), "Thất bại"),
            ("downloader", "return document.getElementById(arguments[0])", (f"dl-note-{self.job}",),
             text_of(app, f"dl-note-{self.job}")),
            ("downloader", "return document.getElementById('status-text')", (), text_of(app, "status-text")),
            ("library", "return document.querySelector('#library-list .download-title')", (), "Nhạc nền.mp3"),
            ("studio", "return document.querySelector('#concat-file-list .concat-path')", (),
             os.path.join(self.sandbox.download_dir, "Hội An về đêm.mp4")),
        ]
        for tab, finder, args, whole in cases:
            with self.subTest(text=whole):
                switch_tab(app, tab)
                selected, copied = self.select_and_copy(finder, *args)
                self.assertTrue(selected.strip(), "some of it was selected")
                self.assertIn(selected.strip(), whole)
                self.assertEqual(copied, selected)


if __name__ == "__main__":
    unittest.main()

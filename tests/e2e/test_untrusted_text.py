"""Names that look like markup, from the download folder, from a link and
from yt-dlp's output, are shown as they are and run nothing."""
import os
import unittest

from e2e_support import (FakeYtdlp, Opener, Sandbox, Session, click, press, switch_tab, type_into, wait_for_args,
                         wait_text)

FILE_NAME = """<img src=x onerror=alert(1)> "q'.mp4"""
LINK = "https://www.youtube.com/watch?v=<img src=x onerror=alert(2)>"
# yt-dlp names a file after the video's title; a "/" would start a folder.
TITLE = """<img src=x onerror=alert(3)><b>Tiêu đề "đậm" & 'nghiêng'.mp4"""

# Counts what a page that took text as markup would make: elements that
# appear, alerts, and inline script that the page's policy refuses.
WATCH = """
window.__seen = {added: [], alerts: [], refused: []};
window.alert = (message) => window.__seen.alerts.push(String(message));
document.addEventListener('securitypolicyviolation', (e) => window.__seen.refused.push(e.violatedDirective));
new MutationObserver((records) => {
  for (const record of records) {
    for (const node of record.addedNodes) {
      if (node.nodeType !== Node.ELEMENT_NODE) continue;
      for (const found of [node, ...node.querySelectorAll('*')]) {
        if (['IMG', 'SCRIPT', 'B', 'IFRAME'].includes(found.tagName)) window.__seen.added.push(found.outerHTML);
      }
    }
  }
}).observe(document.documentElement, {childList: true, subtree: true});
"""

# The library card titled arguments[0], or its button reading arguments[1].
LIBRARY_CARD = """
const card = [...document.querySelectorAll('#library-list .download-card')]
  .find((c) => c.querySelector('.download-title').textContent === arguments[0]);
if (!card || !arguments[1]) return card;
return [...card.querySelectorAll('button')].find((b) => b.textContent === arguments[1]);"""


class UntrustedTextTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sandbox = Sandbox(keep_system_path=True)
        cls.ytdlp = FakeYtdlp(cls.sandbox)
        cls.opener = Opener(cls.sandbox)
        os.makedirs(cls.sandbox.download_dir)
        cls.file = os.path.join(cls.sandbox.download_dir, FILE_NAME)
        with open(cls.file, "wb") as f:
            f.write(b"\0" * 64)
        cls.app = Session(cls.sandbox, extra_env=cls.ytdlp.env())
        cls.app.wait_for("return document.getElementById('library-count').textContent === '1'")

    @classmethod
    def tearDownClass(cls):
        cls.ytdlp.release_all()
        cls.app.close()
        cls.sandbox.cleanup()

    def test_markup_in_names_links_and_titles_stays_text(self):
        app = self.app
        app.execute(WATCH)

        # The library, drawn again under watch.
        switch_tab(app, "library")
        title = "const card = (function () {%s}).apply(null, arguments);" \
                "return card && card.querySelector('.download-title').title" % LIBRARY_CARD
        self.assertEqual(wait_for_args(app, title, FILE_NAME, None), FILE_NAME)
        # The exact name reaches the default application through "Mở",
        click(app, LIBRARY_CARD, FILE_NAME, "Mở")
        self.opener.wait_opened(self.file)
        # and the merge list through "Ghép".
        click(app, LIBRARY_CARD, FILE_NAME, "Ghép")
        app.wait_for("return document.getElementById('tab-studio').classList.contains('active')")
        self.assertEqual(app.execute("return [...document.querySelectorAll('#concat-file-list .concat-path')]"
                                     ".map((p) => p.textContent)"), [self.file])

        # A link typed with markup in it, then the title yt-dlp gives.
        self.ytdlp.case(LINK, [], then=[f"[download] Destination: {TITLE}",
                                        "[download] 100.0% of   1.00MiB at  1.00MiB/s ETA 00:00"])
        switch_tab(app, "downloader")
        type_into(app, "url-input", LINK)
        press(app, "Return")
        card_id = wait_for_args(app, "const card = document.querySelector('#queue-container .download-card');"
                                     "return card && card.id")
        job = card_id[len("dl-card-"):]
        wait_text(app, f"dl-title-{job}", LINK)
        with open(os.path.join(self.sandbox.download_dir, TITLE), "wb") as f:
            f.write(b"\0" * 64)
        self.ytdlp.release(LINK)
        wait_text(app, f"dl-actions-{job}", "MởThư mục")
        self.assertEqual(app.execute("const t = document.getElementById(arguments[0]); return [t.textContent, t.title]",
                                     f"dl-title-{job}"), [TITLE, TITLE])
        # The completion listed the library again, with the new name in it.
        wait_text(app, "library-count", "2")
        switch_tab(app, "library")
        self.assertEqual(wait_for_args(app, title, TITLE, None), TITLE)

        seen = app.execute("return window.__seen")
        self.assertEqual(seen, {"added": [], "alerts": [], "refused": []})
        self.assertEqual(app.execute("return [...document.images].map((i) => i.className)"), ["brand-avatar"])


if __name__ == "__main__":
    unittest.main()

"""The program starts, shows its page, serves exactly the page's files and
never leaves its own origin."""
import glob
import hashlib
import os
import unittest

import x11_window
from desktop_session import Session

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PHOSPHOR = os.path.join(ROOT, "node_modules", "@phosphor-icons", "web", "src", "bold")
TITLE = "Tovira - Video Downloader & Media Studio"

FETCH = """
fetch(arguments[0]).then(async (r) => {
  const body = await r.arrayBuffer();
  const digest = await crypto.subtle.digest('SHA-256', body);
  done([r.status, r.headers.get('content-type'),
        [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('')]);
}, (error) => done(['failed', String(error), null]));
"""


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = Session()

    @classmethod
    def tearDownClass(cls):
        cls.app.close()

    def fetch(self, path):
        return self.app.execute_async(FETCH, path)

    def test_window_shows_the_page(self):
        app = self.app
        self.assertEqual(app.url(), "tovira://app/index.html")
        self.assertEqual(app.execute("return document.title"), TITLE)
        self.assertEqual(app.execute("return [typeof tovira.invoke, typeof tovira.listen]"), ["function", "function"])
        # The picture and the icon font came through the scheme, not just the markup.
        app.wait_for("return document.querySelector('.brand-avatar').naturalWidth > 0")
        app.wait_for("return document.fonts.check('16px Phosphor-Bold') && document.fonts.status === 'loaded'")
        self.assertEqual(app.execute("return [innerWidth, innerHeight]"), [960, 680])

        # The window's pixels as they are on the screen (WebKitWebDriver's own
        # screenshot waits for a repaint that a page drawn without GPU
        # compositing does not make once it is idle).
        window = app.xdotool("search", "--name", f"^{TITLE}$").stdout.split()
        self.assertEqual(len(window), 1)
        display = x11_window.Display(app.x.display)
        try:
            width, height, colours = display.capture_png(int(window[0]), app.output_path("main-window.png"))
        finally:
            display.close()
        self.assertEqual((width, height), (960, 680))
        self.assertGreater(colours, 200, "the page is drawn, not an empty window")

    def test_page_files_are_served_whole_with_their_types(self):
        served = [
            ("/index.html", "text/html", os.path.join(ROOT, "ui", "index.html")),
            ("/main.js", "text/javascript", os.path.join(ROOT, "ui", "main.js")),
            ("/styles.css", "text/css", os.path.join(ROOT, "ui", "styles.css")),
            ("/assets/app_avatar.png", "image/png", os.path.join(ROOT, "ui", "assets", "app_avatar.png")),
            ("/vendor/phosphor/bold/style.css", "text/css", os.path.join(PHOSPHOR, "style.css")),
            ("/vendor/phosphor/bold/Phosphor-Bold.woff2", "font/woff2", os.path.join(PHOSPHOR, "Phosphor-Bold.woff2")),
            ("/vendor/phosphor/bold/Phosphor-Bold.woff", "font/woff", os.path.join(PHOSPHOR, "Phosphor-Bold.woff")),
            ("/vendor/phosphor/bold/Phosphor-Bold.ttf", "font/ttf", os.path.join(PHOSPHOR, "Phosphor-Bold.ttf")),
            # Encoded and decoded spellings of a path name the same file.
            ("/index%2Ehtml", "text/html", os.path.join(ROOT, "ui", "index.html")),
            ("/main.js?v=2#top", "text/javascript", os.path.join(ROOT, "ui", "main.js")),
        ]
        # Every module of the page, at its path under ui/.
        modules = glob.glob(os.path.join(ROOT, "ui", "js", "**", "*.js"), recursive=True)
        self.assertGreaterEqual(len(modules), 10)
        served += [("/" + os.path.relpath(source, os.path.join(ROOT, "ui")), "text/javascript", source)
                   for source in sorted(modules)]
        for path, content_type, source in served:
            with self.subTest(path=path):
                self.assertEqual(self.fetch(path), [200, content_type, sha256(source)])

    def test_other_paths_answer_404(self):
        for path in ["/nope.html", "/", "/index.htm", "/INDEX.HTML", "/README.md", "/package.json", "/ui/index.html",
                     "/assets/make_avatar.py", "/vendor/phosphor/bold/selection.json", "/assets/", "/main.js/", "/assets%2Fapp_avatar.png",
                     "/js/", "/js/app", "/tsconfig.json"]:
            with self.subTest(path=path):
                status, _, _ = self.fetch(path)
                self.assertEqual(status, 404)

    def test_every_answer_carries_the_page_policy_and_it_holds(self):
        expected = {
            "default-src": ["'self'"], "style-src": ["'self'", "'unsafe-inline'"], "img-src": ["'self'", "data:"],
            "frame-src": ["'none'"], "object-src": ["'none'"], "base-uri": ["'none'"], "form-action": ["'none'"],
            "frame-ancestors": ["'none'"]}
        for path in ["/index.html", "/main.js", "/assets/app_avatar.png", "/nope.html", "/", "/assets%2Fapp_avatar.png"]:
            with self.subTest(path=path):
                status, policy = self.app.execute_async(
                    "fetch(arguments[0]).then((r) => done([r.status, r.headers.get('content-security-policy')]))",
                    path)
                self.assertIn(status, (200, 404))
                directives = dict((d.split()[0], d.split()[1:]) for d in policy.split(";"))
                self.assertEqual(directives, expected)
        # The page is held to it: a frame of the page's own origin (the 404
        # text, which has no bridge script) never loads, and <base> is refused.
        refused = self.app.execute_async("""
            const seen = [];
            const note = (e) => seen.push(e.effectiveDirective);
            document.addEventListener('securitypolicyviolation', note);
            const frame = document.createElement('iframe');
            frame.src = 'tovira://app/missing';
            document.body.appendChild(frame);
            const base = document.createElement('base');
            base.href = 'tovira://app/assets/';
            document.head.appendChild(base);
            const started = Date.now();
            const finish = () => {
              if (seen.length < 2 && Date.now() - started < 5000) return setTimeout(finish, 50);
              document.removeEventListener('securitypolicyviolation', note);
              const shown = frame.contentDocument ? frame.contentDocument.body.textContent : null;
              frame.remove(); base.remove();
              done([seen.sort(), shown]);
            };
            finish();""")
        self.assertEqual(refused[0], ["base-uri", "frame-src"])
        self.assertNotEqual(refused[1], "Not Found")

    def test_navigation_away_is_refused(self):
        app = self.app
        # A mark that a reload or a new document would lose.
        app.execute("window.__stay = 'here'")
        for target in ["https://example.invalid/", "http://127.0.0.1:9/", "file:///etc/hosts",
                       "data:text/html,<p>away</p>", "about:blank", "tovira://other/index.html",
                       "tovira://app.example/index.html"]:
            with self.subTest(target=target):
                app.execute("location.href = arguments[0]", target)
                # The refusal is decided in the main loop; a round trip through it comes after.
                self.assertEqual(app.invoke("get_download_dir")[0], "ok")
                app.execute_async("setTimeout(done, 300)")
                self.assertEqual(app.url(), "tovira://app/index.html")
                self.assertEqual(app.execute("return window.__stay"), "here")

        # Frames are held to the origin too.
        frame_url = app.execute_async("""
            const frame = document.createElement('iframe');
            frame.src = 'data:text/html,<p>inside</p>';
            frame.onload = () => { done(frame.contentWindow.location.href); frame.remove(); };
            document.body.appendChild(frame);""")
        self.assertEqual(frame_url, "about:blank")

        # The page's own address is still allowed: a reload brings a fresh page.
        app.execute("location.reload()")
        app.wait_for("return document.readyState === 'complete' && window.__stay === undefined"
                     " && !!document.getElementById('tab-downloader')")
        self.assertEqual(app.invoke("get_download_dir")[0], "ok")


if __name__ == "__main__":
    unittest.main()

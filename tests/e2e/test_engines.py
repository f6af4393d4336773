"""The status bar's engine indicators after the start-up check, with the
engines present, with ffmpeg missing, and with both missing while the
automatic yt-dlp fetch fails."""
import os
import shutil
import unittest

from e2e_support import AMBER, GREEN, GREY, FakeYtdlp, Sandbox, Session, free_port, text_of

INDICATORS = """
return ['engine-ytdlp', 'engine-ffmpeg'].map((id) => {
  const indicator = document.getElementById(id);
  const dot = indicator.firstElementChild;
  return [indicator.textContent, dot && getComputedStyle(dot).backgroundColor];
});"""


class EnginesTest(unittest.TestCase):
    def start(self, ytdlp, ffmpeg, extra_env=None):
        """The program in an account whose PATH holds only what the case asks
        for, with one file in the download folder."""
        sandbox = Sandbox()
        for tool in ("WebKitWebDriver", "xdotool"):
            sandbox.link_tool(tool, shutil.which(tool))
        if ffmpeg:
            sandbox.link_tool("ffmpeg", shutil.which("ffmpeg"))
        env = dict(extra_env or {})
        if ytdlp:
            env.update(FakeYtdlp(sandbox).env())
        os.makedirs(sandbox.download_dir)
        open(os.path.join(sandbox.download_dir, "clip.mp4"), "wb").close()
        try:
            return sandbox, Session(sandbox, extra_env=env)
        except Exception:
            sandbox.cleanup()
            raise

    @staticmethod
    def wait_checked(app):
        # The start-up lists the library only after the engine check.
        app.wait_for("return document.getElementById('library-count').textContent === '1'", timeout=60)

    def test_indicators_after_the_start_up_check(self):
        # Nothing listens on this port: the fetch fails at once, offline.
        dead_proxy = {"https_proxy": f"http://127.0.0.1:{free_port()}", "no_proxy": ""}
        cases = [
            ("both ready", True, True, {},
             [["yt-dlp Ready", GREEN], ["ffmpeg Ready", GREEN]], "Sẵn sàng nhận link"),
            ("ffmpeg missing", True, False, {},
             [["yt-dlp Ready", GREEN], ["ffmpeg N/A", GREY]], "Sẵn sàng nhận link"),
            ("both missing, fetch fails", False, False, dead_proxy,
             [["yt-dlp Đang tải...", AMBER], ["ffmpeg N/A", GREY]], "Đang tự động tải engine yt-dlp..."),
        ]
        for name, ytdlp, ffmpeg, env, indicators, status in cases:
            with self.subTest(name):
                sandbox, app = self.start(ytdlp, ffmpeg, env)
                try:
                    self.wait_checked(app)
                    self.assertEqual(app.execute(INDICATORS), indicators)
                    self.assertEqual(text_of(app, "status-text"), status)
                finally:
                    app.close()
                    sandbox.cleanup()


if __name__ == "__main__":
    unittest.main()

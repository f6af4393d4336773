"""The status bar's engine indicators in the real window: after the start-up
check with the engines present or missing, and the offline start without
yt-dlp, whose red indicator is a real button that fetches again."""
import os
import shutil
import unittest

from connect_proxy import ConnectProxy, Refuse
from e2e_support import AMBER, GREEN, RED, FakeYtdlp, Sandbox, Session, click_id, text_of, wait_for_args, wait_text

INDICATORS = """
return ['engine-ytdlp', 'engine-ffmpeg', 'engine-js'].map((id) => {
  const indicator = document.getElementById(id);
  const dot = indicator.firstElementChild;
  return [indicator.textContent, dot && getComputedStyle(dot).backgroundColor];
});"""


def stand_in(path, version_line):
    """A program that answers --version with `version_line`."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\necho '{version_line}'\n")
    os.chmod(path, 0o755)


class EnginesTest(unittest.TestCase):
    def start(self, ytdlp=True, ffmpeg=True, runtimes=(), extra_env=None):
        """The program in an account whose PATH holds only what the case asks
        for, with one file in the download folder. `runtimes` are stand-in
        programs: (where, name, version line), where is "tools" or "path"."""
        sandbox = Sandbox()
        self.addCleanup(sandbox.cleanup)
        for tool in ("WebKitWebDriver", "xdotool"):
            sandbox.link_tool(tool, shutil.which(tool))
        if ffmpeg:
            sandbox.link_tool("ffmpeg", shutil.which("ffmpeg"))
        for where, name, version in runtimes:
            stand_in(os.path.join(sandbox.tools_dir if where == "tools" else sandbox.bin, name), version)
        env = dict(extra_env or {})
        if ytdlp:
            env.update(FakeYtdlp(sandbox).env())
        os.makedirs(sandbox.download_dir)
        open(os.path.join(sandbox.download_dir, "clip.mp4"), "wb").close()
        app = Session(sandbox, extra_env=env)
        self.addCleanup(app.close)  # closing twice is harmless
        # The start-up lists the library only after the yt-dlp part of the
        # engine check.
        app.wait_for("return document.getElementById('library-count').textContent === '1'", timeout=60)
        return app

    def indicators_become(self, app, expected, timeout=60):
        try:
            app.wait_until(lambda: app.execute(INDICATORS) == expected, timeout=timeout)
        except AssertionError:
            pass  # shown below, against what was expected
        self.assertEqual(app.execute(INDICATORS), expected)

    def test_indicators_after_the_start_up_check(self):
        deno = ("tools", "deno", "deno 2.4.1 (stable, release, x86_64-unknown-linux-gnu)")
        cases = [
            ("all ready, deno in the tools folder", dict(runtimes=[deno]),
             [["yt-dlp Ready", GREEN], ["ffmpeg Ready", GREEN], ["JS deno 2.4.1", GREEN]]),
            ("ffmpeg missing, node 22 on PATH", dict(ffmpeg=False, runtimes=[("path", "node", "v22.3.0")]),
             [["yt-dlp Ready", GREEN], ["ffmpeg N/A", RED], ["JS node 22.3.0", GREEN]]),
            # The deno fetch fails at once: the session's proxy address is dead.
            ("only node 20, deno cannot be fetched", dict(runtimes=[("path", "node", "v20.19.2")]),
             [["yt-dlp Ready", GREEN], ["ffmpeg Ready", GREEN], ["JS N/A", AMBER]]),
        ]
        for name, options, indicators in cases:
            with self.subTest(name):
                app = self.start(**options)
                self.indicators_become(app, indicators)
                self.assertEqual(text_of(app, "status-text"), "Sẵn sàng nhận link")
                if not options.get("ffmpeg", True):
                    notes = app.execute("return [...document.querySelectorAll('.studio-engine-note')]"
                                        ".map((n) => n.textContent)")
                    self.assertEqual(len(notes), 2)
                    self.assertTrue(all("Chưa tìm thấy ffmpeg" in note for note in notes), notes)
                app.close()

    def test_offline_start_without_yt_dlp_ends_red_and_a_click_tries_again(self):
        # 1: the start-up yt-dlp fetch; 2: the deno fetch after it, held so
        # that its own state shows; 3: the fetch that the click makes.
        proxy = ConnectProxy([Refuse("403 Forbidden"), Refuse("403 Forbidden"), Refuse("502 Bad Gateway")], held=[2])
        self.addCleanup(proxy.close)
        app = self.start(ytdlp=False, ffmpeg=False, extra_env=proxy.env())

        self.indicators_become(app, [["yt-dlp Lỗi", RED], ["ffmpeg N/A", RED], ["JS Đang tải...", AMBER]])
        wait_text(app, "status-text", "Không tải được yt-dlp: không kết nối được máy chủ phát hành "
                                      "(kiểm tra kết nối mạng). Nhấn \"yt-dlp Lỗi\" để thử lại.")
        first = app.execute("return document.getElementById('engine-ytdlp').title")
        self.assertIn("403", first)

        proxy.release(2)
        self.indicators_become(app, [["yt-dlp Lỗi", RED], ["ffmpeg N/A", RED], ["JS N/A", AMBER]])

        click_id(app, "engine-ytdlp")
        wait_for_args(app, "return document.getElementById('engine-ytdlp').title.includes('502')")
        self.assertEqual(proxy.requests, ["CONNECT github.com:443 HTTP/1.1"] * 3)
        self.indicators_become(app, [["yt-dlp Lỗi", RED], ["ffmpeg N/A", RED], ["JS N/A", AMBER]])
        self.assertTrue(text_of(app, "status-text").startswith("Không tải được yt-dlp: "))
        self.assertEqual(os.listdir(app.sandbox.tools_dir), [])


if __name__ == "__main__":
    unittest.main()

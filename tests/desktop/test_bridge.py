"""The page's bridge: commands answer with their JSON or reject with the
text itself, events from background jobs reach listeners whole and in
order, and no command freezes the window."""
import json
import math
import os
import shutil
import subprocess
import unittest

from desktop_session import Session, Sandbox

FAKES = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "fakes"))

# Collects events in the page; `stop()` ends listening.
LISTEN = """
window.__heard = [];
window.__stops = ['download_progress', 'download_completed', 'studio_progress'].map(
  (name) => tovira.listen(name, (message) => window.__heard.push(message)));
// A second handler that stops at once must hear nothing.
window.__silent = [];
tovira.listen('studio_progress', (message) => window.__silent.push(message))();
"""


class BridgeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sandbox = Sandbox(keep_system_path=True)
        cls.fake_dir = os.path.join(cls.sandbox.root, "yt-dlp-cases")
        os.makedirs(cls.fake_dir)
        cls.sandbox.link_tool("yt-dlp", os.path.join(FAKES, "fake-yt-dlp"), into=cls.sandbox.tools_dir)
        cls.sandbox.link_tool("ffmpeg", os.path.join(FAKES, "fake-ffmpeg"), into=cls.sandbox.tools_dir)
        cls.app = Session(cls.sandbox, extra_env={"FAKE_YTDLP_DIR": cls.fake_dir, "FAKE_FFMPEG_EXIT": "1"})

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.sandbox.cleanup()

    def setUp(self):
        self.app.execute(LISTEN)

    def tearDown(self):
        self.app.execute("window.__stops.forEach((stop) => stop())")

    def heard(self, count, timeout=60):
        return self.app.wait_for(f"return window.__heard.length >= {count} && window.__heard", timeout=timeout)

    def test_check_binaries_answers_a_tool_status(self):
        status = self.app.execute_async(
            "tovira.invoke('check_binaries', {}).then((r) => done([JSON.stringify(Object.keys(r)), r]))")
        self.assertEqual(status[0], '["ytdlp_ready","ytdlp_path","ffmpeg_ready","ffmpeg_path","ytdlp_version",'
                                    '"ytdlp_source","ffmpeg_source","ffmpeg_install","js_ready","js_name","js_path",'
                                    '"js_version","js_source","tools_dir"]')
        self.assertEqual({key: status[1][key] for key in ("ytdlp_ready", "ytdlp_path", "ffmpeg_ready", "ffmpeg_path")},
                         {"ytdlp_ready": True, "ytdlp_path": os.path.join(self.sandbox.tools_dir, "yt-dlp"),
                          "ffmpeg_ready": True, "ffmpeg_path": os.path.join(self.sandbox.tools_dir, "ffmpeg")})

    def test_refusals_reject_with_an_error_of_the_text_and_its_code(self):
        cases = [
            ("rename_file", {}, "Command rename_file not found", "unknown_command"),
            ("Check_Binaries", {}, "Command Check_Binaries not found", "unknown_command"),
            ("open_file", {}, "invalid args `path` for command `open_file`: "
                              "command open_file missing required key path", "bad_argument"),
            ("open_url", {"url": "file:///etc/hosts"},
             'Refused to open "file:///etc/hosts": only http, https, mailto and tel addresses are opened',
             "not_allowed"),
            ("pick_files", {"kind": "image", "multiple": False},
             'invalid args `kind` for command `pick_files`: expected "video" or "audio"', "bad_argument"),
            ("merge_videos", {"inputs": ["a.mp4"], "outputPath": "/tmp/x.mp4", "mode": "copy"},
             "Cần ít nhất 2 video để ghép nối.", "too_few_inputs"),
        ]
        for name, args, text, code in cases:
            with self.subTest(name=name):
                rejected = self.app.execute_async(
                    "tovira.invoke(arguments[0], arguments[1]).then("
                    "  (r) => done(['resolved', r]), (e) => done([e instanceof Error, e.message, e.code]))",
                    name, args)
                self.assertEqual(rejected, [True, text, code])
        # Arguments that cannot become JSON never leave the page.
        self.assertEqual(self.app.execute_async(
            "tovira.invoke('check_binaries', {n: 1n}).catch((e) => done([e instanceof Error, e.code]))"),
            [True, "bad_call"])

    def test_only_the_top_frame_bridge_is_answered(self):
        # Every frame of the window has the channel: a frame the bridge script
        # is not placed in, and the page posting past the bridge, are refused
        # unread, the deepest text included.
        replies = self.app.execute_async("""
            const frame = document.createElement('iframe');
            document.body.appendChild(frame);
            const post = (w, text) => w.webkit.messageHandlers.tovira.postMessage(text);
            const deep = '["get_download_dir",' + '['.repeat(1e5) + ']'.repeat(1e5) + ']';
            Promise.all([post(frame.contentWindow, '["get_download_dir",{}]'),
                         post(window, '["get_download_dir",{}]'), post(window, deep)])
              .then((replies) => { frame.remove(); done(replies); });""")
        refused = {"ok": False, "error": "Commands are answered only for the program's own page", "code": "not_allowed"}
        self.assertEqual([json.loads(reply) for reply in replies], [refused] * 3)
        self.assertEqual(self.app.invoke("get_download_dir")[0], "ok")

    def test_nesting_is_limited_and_deep_input_leaves_the_program_running(self):
        # [name, {"v": nest(n)}] is n + 3 levels deep; 256 are allowed. 30,000
        # is near the deepest the page's JSON writer makes, and deep enough to
        # overflow a recursive copy of the value on the native side.
        answers = self.app.execute_async("""
            const nest = (n) => { let v = []; for (let i = 0; i < n; i++) v = [v]; return v; };
            const settle = (p) => p.then((r) => ['ok', typeof r], (e) => ['error', e.message, e.code]);
            Promise.all([253, 254, 30000].map((n) => settle(tovira.invoke('get_download_dir', {v: nest(n)}))))
              .then(done);""")
        self.assertEqual(answers, [["ok", "string"], ["error", "JSON nested deeper than 256 levels", "bad_call"],
                                   ["error", "JSON nested deeper than 256 levels", "bad_call"]])
        self.assertEqual(self.app.invoke("get_download_dir")[0], "ok")

    def test_job_events_reach_listeners_with_their_payloads(self):
        # Real clips, since a merge reads its inputs before it starts; the
        # stand-in ffmpeg then fails the job.
        inputs = []
        for name in ("one.mp4", "two.mp4"):
            inputs.append(os.path.join(self.sandbox.home, name))
            subprocess.run([shutil.which("ffmpeg") or "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc=size=64x36:rate=10:duration=0.3", "-pix_fmt", "yuv420p", inputs[-1]],
                           check=True, stdin=subprocess.DEVNULL, timeout=60)
        output = os.path.join(self.sandbox.home, "merged.mp4")
        self.assertEqual(self.app.invoke("merge_videos", {"inputs": inputs, "outputPath": output, "mode": "copy"}),
                         ["ok", output])
        events = self.heard(2)
        self.assertEqual(events, [
            {"event": "studio_progress", "payload": {
                "step": "concat", "percent": 20, "message": "Đang phân tích và xử lý danh sách video...",
                "finished": False, "success": False, "output_path": None}},
            {"event": "studio_progress", "payload": {
                "step": "concat", "percent": 100, "message": "Ghép video thất bại.",
                "finished": True, "success": False, "output_path": None, "error_code": "studio_failed"}},
        ])
        self.assertEqual(self.app.execute("return window.__silent"), [])

    def test_a_burst_of_events_arrives_whole_and_in_order(self):
        count = 3000
        with open(os.path.join(self.fake_dir, "burst.out"), "w") as f:
            for i in range(count):
                # The record that makes the job report this percent of 10 MiB.
                done = math.ceil(round(i * 100 / count, 1) * 10485760 / 100)
                f.write(f"@MARKER@ d downloading {done} 10485760 NA 1048576.0 {i % 60} NA NA NA NA\n")
        job = self.app.invoke("start_download", {"url": "burst", "quality": "best", "downloadDir": self.sandbox.home})
        self.assertEqual(job[0], "ok")
        events = self.heard(count + 1, timeout=120)
        self.assertEqual(len(events), count + 1)
        progress, last = events[:-1], events[-1]
        self.assertTrue(all(e["event"] == "download_progress" and e["payload"]["id"] == job[1] for e in progress))
        self.assertEqual([e["payload"]["percent"] for e in progress], [round(i * 100 / count, 1) for i in range(count)])
        self.assertEqual(last["event"], "download_completed")
        self.assertEqual(last["payload"]["id"], job[1])

    def test_a_long_command_does_not_hold_up_others(self):
        # Listing 100,000 media files takes a while; a quick command sent
        # after it must still be answered first.
        big = os.path.join(self.sandbox.root, "big")
        os.makedirs(big)
        for i in range(100_000):
            open(os.path.join(big, f"clip{i:06d}.mp4"), "wb").close()
        order = self.app.execute_async("""
            const order = [];
            const listing = tovira.invoke('get_downloads_list', {downloadDir: arguments[0]})
              .then((files) => order.push('listing:' + files.length));
            const quick = tovira.invoke('get_download_dir').then(() => order.push('quick'));
            Promise.all([listing, quick]).then(() => done(order));""", big, timeout=120)
        self.assertEqual(order, ["quick", "listing:100000"])


if __name__ == "__main__":
    unittest.main()

"""Download jobs with the real yt-dlp and ffmpeg, against a server on
127.0.0.1 that serves a small clip made by ffmpeg."""
import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

from download_support import FAILED_TEXT, check_job_events
from tovira_cli import LiveSession, Sandbox, run_calls

SLOW_SIZE = 256 * 1024


class ClipServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, clip):
        super().__init__(("127.0.0.1", 0), ClipHandler)
        self.clip = clip
        self.slow_body = os.urandom(SLOW_SIZE)
        self.gate = threading.Event()  # /slow.mp4 sends its second half only once this is set

    def url(self, name):
        return f"http://127.0.0.1:{self.server_address[1]}/{name}"


class ClipHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def head(self, body):
        self.send_response(200)
        self.send_header("Content-Type", "video/mp4")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()

    def do_GET(self):
        try:
            if self.path == "/clip.mp4":
                self.head(self.server.clip)
                self.wfile.write(self.server.clip)
            elif self.path == "/slow.mp4":
                body = self.server.slow_body
                self.head(body)
                self.wfile.write(body[:SLOW_SIZE // 2])
                self.wfile.flush()
                self.server.gate.wait(timeout=60)
                self.wfile.write(body[SLOW_SIZE // 2:])
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError):
            pass


@unittest.skipUnless(shutil.which("yt-dlp") and shutil.which("ffmpeg"), "needs yt-dlp and ffmpeg")
class RealYtdlp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tovira-clip-")
        clip_path = os.path.join(cls.tmp, "clip.mp4")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1",
                        "-f", "lavfi", "-i", "sine=duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                        "-c:a", "aac", "-shortest", clip_path], check=True)
        with open(clip_path, "rb") as f:
            cls.server = ClipServer(f.read())
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.gate.set()
        cls.server.shutdown()
        cls.server.server_close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.box = Sandbox(keep_system_path=True)
        self.addCleanup(self.box.cleanup)

    def test_video_and_mp3_downloads_name_existing_files(self):
        video_dir = os.path.join(self.box.root, "video")
        audio_dir = os.path.join(self.box.root, "audio")
        link = self.server.url("clip.mp4")
        replies, events = run_calls(self.box, [
            ("start_download", {"url": link, "quality": "best", "downloadDir": video_dir}),
            ("start_download", {"url": link, "quality": "audio_mp3", "downloadDir": audio_dir}),
            ("start_download", {"url": self.server.url("missing.mp4"), "quality": "best"}),
        ])
        completions = [e["payload"] for e in events if e["event"] == "download_completed"]
        self.assertEqual(len(completions), 3, events)
        by_path = {c["file_path"]: c for c in completions}
        for folder, name in [(video_dir, "clip [clip].mp4"), (audio_dir, "clip [clip].mp3")]:
            with self.subTest(name):
                path = os.path.join(folder, name)
                self.assertIn(path, by_path)
                self.assertTrue(by_path[path]["success"], by_path[path])
                self.assertIsNone(by_path[path]["error"])
                self.assertEqual(by_path[path]["title"], name)
                self.assertGreater(os.path.getsize(path), 0)
        # yt-dlp removes the video it extracted the sound from.
        self.assertEqual(os.listdir(audio_dir), ["clip [clip].mp3"])
        missing = by_path[""]
        self.assertEqual(missing["id"], replies[2]["result"])
        self.assertEqual((missing["title"], missing["success"], missing["error"]),
                         (self.server.url("missing.mp4"), False, FAILED_TEXT))

    def test_progress_arrives_while_the_download_runs(self):
        self.server.gate.clear()
        session = LiveSession(self.box)
        try:
            session.send("start_download", {"url": self.server.url("slow.mp4"), "quality": "best"})
            lines = []
            while not any(l.get("event") == "download_progress" for l in lines):
                lines.append(session.next_line(timeout=60))
                self.assertIsNotNone(lines[-1])
            self.assertNotIn("download_completed", [l.get("event") for l in lines])
        finally:
            self.server.gate.set()
            lines += session.close()
        job_id = next(l["result"] for l in lines if "result" in l)
        progress, completed = check_job_events(self, job_id, [l for l in lines if "event" in l])
        self.assertTrue(completed["success"], completed)
        self.assertLess(progress[0]["percent"], 100.0)
        self.assertEqual(os.path.getsize(completed["file_path"]), SLOW_SIZE)


if __name__ == "__main__":
    unittest.main()

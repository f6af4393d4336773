"""Nothing lost on a stop: tovira-cli and its yt-dlp killed mid-download
(as by a power cut), started again, the entry shows interrupted, and
resume_download finishes the partial file with the real yt-dlp against a
throttled server on 127.0.0.1 that honours ranges."""
import http.server
import os
import shutil
import threading
import time
import unittest

from history_support import Session, entries_by_link
from tovira_cli import Sandbox


class RangeServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        self.body = os.urandom(768 * 1024)
        self.delay = 0.05  # seconds between 4 KiB pieces
        self.ranges = []   # the first byte of each request
        super().__init__(("127.0.0.1", 0), RangeHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self, name):
        return f"http://127.0.0.1:{self.server_address[1]}/{name}"

    def close(self):
        self.shutdown()
        self.server_close()


class RangeHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        server = self.server
        if self.path != "/slow.mp4":
            self.send_error(404)
            return
        start = 0
        wanted = self.headers.get("Range", "")
        if wanted.startswith("bytes="):
            start = int(wanted[len("bytes="):].split("-")[0] or 0)
        server.ranges.append(start)
        body = server.body
        self.send_response(206 if wanted else 200)
        self.send_header("Content-Type", "video/mp4")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(len(body) - start))
        if wanted:
            self.send_header("Content-Range", f"bytes {start}-{len(body) - 1}/{len(body)}")
        self.end_headers()
        try:
            for at in range(start, len(body), 4096):
                self.wfile.write(body[at:at + 4096])
                self.wfile.flush()
                if server.delay:
                    time.sleep(server.delay)
        except (BrokenPipeError, ConnectionResetError):
            pass


@unittest.skipUnless(shutil.which("yt-dlp"), "needs yt-dlp")
class KillAndResume(unittest.TestCase):
    def setUp(self):
        self.server = RangeServer()
        self.addCleanup(self.server.close)
        self.box = Sandbox(keep_system_path=True)
        self.addCleanup(self.box.cleanup)

    def test_killed_mid_download_then_resumed_to_the_same_bytes(self):
        link = self.server.url("slow.mp4")
        first = Session(self.box)
        self.addCleanup(first.proc.kill)
        job = first.result("start_download", {"url": link, "quality": "best"})
        first.wait(lambda l: l.get("event") == "download_progress" and l["payload"]["id"] == job
                   and (l["payload"]["downloaded_bytes"] or 0) >= 64 * 1024)
        first.cut_power([link])

        part = os.path.join(self.box.download_dir, "slow [slow].mp4.part")
        self.assertTrue(os.path.isfile(part), os.listdir(self.box.download_dir))
        kept = os.path.getsize(part)
        self.assertGreater(kept, 0)
        self.assertLess(kept, len(self.server.body))
        self.server.delay = 0

        second = Session(self.box)
        self.addCleanup(second.proc.kill)
        entries, _ = entries_by_link(second)
        entry = entries[link]
        self.assertEqual((entry["state"], entry["job_id"], entry["quality"]), ("interrupted", job, "best"))
        self.assertEqual(second.events("download_progress"), [])  # an interrupted entry waits for the user

        resumed = second.result("resume_download", {"id": entry["id"]})
        self.assertNotEqual(resumed, job)
        completed = second.completed(resumed)
        self.assertTrue(completed["success"], completed)
        with open(completed["file_path"], "rb") as f:
            self.assertTrue(f.read() == self.server.body, "the resumed file differs from the source")
        # The download itself asked for the rest only (yt-dlp's look at the
        # link before it reads from the start).
        self.assertEqual(self.server.ranges[-1], kept, self.server.ranges)

        entries, history = entries_by_link(second)
        self.assertEqual(history["total"], 1)
        entry = entries[link]
        self.assertEqual((entry["state"], entry["job_id"], entry["file_path"], entry["size_bytes"]),
                         ("done", resumed, completed["file_path"], len(self.server.body)))
        # Done is done: a second resume is refused.
        again = second.call("resume_download", {"id": entry["id"]})
        self.assertFalse(again["ok"])
        second.close()


if __name__ == "__main__":
    unittest.main()

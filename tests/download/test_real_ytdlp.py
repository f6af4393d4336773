"""Download jobs with the real yt-dlp and ffmpeg, against media made by
ffmpeg and served on 127.0.0.1 (media_server.py)."""
import os
import shutil
import unittest

from download_support import CANCELLED_TEXT, FAILED_TEXT, check_job_events, job_processes, once_empty
from media_server import SPOOF_TITLES, MediaServer
from tovira_cli import LiveSession, Sandbox, run_calls


@unittest.skipUnless(shutil.which("yt-dlp") and shutil.which("ffmpeg"), "needs yt-dlp and ffmpeg")
class RealYtdlp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = MediaServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.box = Sandbox(keep_system_path=True)
        self.addCleanup(self.box.cleanup)

    def download(self, calls):
        replies, events = run_calls(self.box, [("start_download", args) for args in calls])
        out = []
        for n in range(len(calls)):
            own = [e for e in events if e["payload"]["id"] == replies[n]["result"]]
            out.append(check_job_events(self, replies[n]["result"], own))
        return out

    def test_titles_cannot_choose_the_file(self):
        folder = self.box.download_dir
        jobs = self.download([{"url": self.server.url(f"spoof/{name}"), "quality": "best"} for name in SPOOF_TITLES])
        real_folder = os.path.realpath(folder)
        for name, (_, completed) in zip(SPOOF_TITLES, jobs):
            with self.subTest(name):
                self.assertTrue(completed["success"], completed)
                path = completed["file_path"]
                # The real downloaded file, named by the completion, inside the folder.
                self.assertEqual(os.path.dirname(os.path.realpath(path)), real_folder, path)
                self.assertTrue(os.path.isfile(path))
                self.assertEqual(completed["title"], os.path.basename(path))
                self.assertEqual(completed["size_bytes"], os.path.getsize(path))
                self.assertNotIn("/etc/passwd", path)
                self.assertNotIn("escaped", os.listdir("/tmp"))
        self.assertEqual(len(os.listdir(folder)), 2 * len(SPOOF_TITLES))

    def test_a_configuration_file_in_the_folder_is_not_read(self):
        folder = self.box.download_dir
        os.makedirs(folder)
        pwned = os.path.join(self.box.root, "pwned")
        with open(os.path.join(folder, "yt-dlp.conf"), "w") as f:
            f.write(f'--exec "touch {pwned}"\n-o "elsewhere.%(ext)s"\n')
        [(_, completed)] = self.download([{"url": self.server.url("clip.mp4"), "quality": "best"}])
        self.assertTrue(completed["success"], completed)
        self.assertFalse(os.path.exists(pwned))
        self.assertEqual(completed["title"], "clip [clip].mp4")

    def test_video_then_mp3_then_m4a_keeps_every_file(self):
        folder = self.box.download_dir
        link = self.server.url("clip.mp4")
        sizes = {}
        for quality, name in [("best", "clip [clip].mp4"), ("audio_mp3", "clip [clip].mp3"),
                              ("audio_m4a", "clip [clip].m4a")]:
            with self.subTest(quality):
                [(progress, completed)] = self.download([{"url": link, "quality": quality}])
                path = os.path.join(folder, name)
                self.assertTrue(completed["success"], completed)
                self.assertEqual((completed["title"], completed["file_path"]), (name, path))
                self.assertEqual(completed["size_bytes"], os.path.getsize(path))
                if quality.startswith("audio_"):
                    self.assertEqual(progress[-1]["stage"], "extracting_audio")
                sizes[name] = os.path.getsize(path)
                # Every file made before is still there, unchanged.
                self.assertEqual({n: os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder)}, sizes)
        # An MP3 again: the one already there is kept and named.
        [(_, again)] = self.download([{"url": link, "quality": "audio_mp3"}])
        self.assertEqual(again["file_path"], os.path.join(folder, "clip [clip].mp3"))
        self.assertEqual(sorted(os.listdir(folder)), sorted(sizes))

    def test_hls_progress_rises_to_the_final_size(self):
        [(progress, completed)] = self.download([{"url": self.server.url("hls/index.m3u8"), "quality": "best"}])
        self.assertTrue(completed["success"], completed)
        bytes_progress = [p for p in progress if p["stage"] is None]
        percents = [p["percent"] for p in bytes_progress]
        self.assertGreater(len(set(percents)), 3, percents)
        self.assertEqual(percents, sorted(percents))
        self.assertEqual(percents[-1], 100.0)
        self.assertTrue(any(p["size_estimated"] for p in bytes_progress))
        self.assertEqual(completed["size_bytes"], os.path.getsize(completed["file_path"]))

    def test_failures_carry_the_reason(self):
        jobs = self.download([{"url": self.server.url("missing.mp4"), "quality": "best"},
                              {"url": self.server.url("no-media.html"), "quality": "best"}])
        (_, missing), (_, unsupported) = jobs
        self.assertEqual(missing["title"], self.server.url("missing.mp4"))
        self.assertRegex(missing["error"], "^" + FAILED_TEXT + r" .*HTTP Error 404: Not Found")
        self.assertNotIn("please report", missing["error"])
        self.assertEqual(unsupported["error"], f"{FAILED_TEXT} Unsupported URL: {self.server.url('no-media.html')}")
        self.assertEqual((missing["file_path"], missing["success"], missing["cancelled"]), ("", False, False))

    def test_cancel_ends_every_process_and_a_retry_finishes(self):
        link = self.server.url("slow.mp4")
        self.server.slow_delay = 0.05
        session = LiveSession(self.box)
        try:
            session.send("start_download", {"url": link, "quality": "best"})
            lines = session.read_until(lambda l: l.get("event") == "download_progress")
            job_id = lines[-1]["payload"]["id"]
            processes = job_processes(link)
            self.assertTrue(processes)
            session.send("cancel_download", {"id": job_id})
            lines += session.read_until(lambda l: l.get("event") == "download_completed")
            self.assertEqual(once_empty(lambda: job_processes(link)), set())
            self.assertFalse(once_empty(lambda: {pid for pid, _ in processes} & {pid for pid, _ in job_processes("")}))
            self.server.slow_delay = 0
            session.send("start_download", {"url": link, "quality": "best"})
            lines += session.read_until(lambda l: l.get("event") == "download_completed")
        finally:
            lines += session.close()
        replies = [l for l in lines if "ok" in l]
        self.assertEqual([r["ok"] for r in replies], [True, True, True])
        events = [l for l in lines if "event" in l]
        _, cancelled = check_job_events(self, job_id, [e for e in events if e["payload"]["id"] == job_id])
        self.assertEqual((cancelled["success"], cancelled["cancelled"], cancelled["error"]),
                         (False, True, CANCELLED_TEXT))
        retry_id = replies[2]["result"]
        _, done = check_job_events(self, retry_id, [e for e in events if e["payload"]["id"] == retry_id])
        self.assertTrue(done["success"], done)
        self.assertEqual(os.path.getsize(done["file_path"]), len(self.server.slow_body))


if __name__ == "__main__":
    unittest.main()

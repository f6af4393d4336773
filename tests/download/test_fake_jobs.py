"""Download jobs through tovira-cli, with a fake yt-dlp that replays canned
output and exit codes."""
import os
import unittest

from download_support import FAILED_TEXT, FakeSandbox, check_job_events, progress_tuple
from tovira_cli import LiveSession, run_calls

P = "[download]  45.3% of 120.50MiB at  2.10MiB/s ETA 00:36\n"
P_TUPLE = (45.3, "120.50MiB", "2.10MiB/s", "00:36")

# (link, output, exit code, expected progress, expected title (None: the
# link), expected file path (None: empty; relative: inside the folder)).
OUTPUT_CASES = [
    ("examples",
     P.encode()
     + b"[download]  45.3% of ~ 120.50MiB at  2.10MiB/s ETA 00:36\n"  # blank inside the size
     + b"[download] 100% of 120.50MiB in 00:57\n"  # no "at", no "ETA"
     + b"[download]   2.8% of   35.42KiB at  Unknown B/s ETA Unknown\n"  # real yt-dlp, no speed yet
     + b"[download] 1.2.3% of 1.00MiB at 1.00MiB/s ETA 00:01\n"
     + b"12:00:01 [download] 100% of 5.00MiB at 9.08MiB/s ETA 00:00\n"
     + P.encode(),  # the same values again: a second event, not merged
     0,
     [P_TUPLE, (0.0, "1.00MiB", "1.00MiB/s", "00:01"), (100.0, "5.00MiB", "9.08MiB/s", "00:00"), P_TUPLE],
     None, None),
    ("crlf",
     b"[download] Destination: Clip [x1].f137.mp4\r\n[download]  50.0% of 10.00MiB at 1.00MiB/s ETA 00:05\r\n",
     0, [(50.0, "10.00MiB", "1.00MiB/s", "00:05")], "Clip [x1].f137.mp4", "Clip [x1].f137.mp4"),
    ("invalid-utf8",
     b"[download] Destination: Phim hay \xe2\x80\x93 t\xe1\xba\xadp 1 [v9].mp4\n"
     b"[download] Destination: bad\xc0\xafname.mp4\n"  # overlong: not UTF-8, dropped whole
     b"[download]  10.0% of 1.00MiB at 1.00MiB/s ETA 00:09 \xff\n"
     b"[download]  20.0% of 1.00MiB at 1.00MiB/s ETA 00:08\n",
     0, [(20.0, "1.00MiB", "1.00MiB/s", "00:08")], "Phim hay – tập 1 [v9].mp4", "Phim hay – tập 1 [v9].mp4"),
    ("only-blanks", b"[download] Destination: a.mp4\n[download] Destination:  \n", 0, [], "a.mp4", ""),
    ("absolute", b"[download] Destination:   /srv/media/Clip [x1].mp4 \t \n", 0, [],
     "Clip [x1].mp4", "/srv/media/Clip [x1].mp4"),
    ("no-file-name", b"[download] Destination: sub/x.webm\n[download] Destination: sub/..\n", 0, [],
     "x.webm", "sub/.."),
    ("extract-audio",
     b"[download] Destination: Clip [x1].f137.mp4\n[download] 100.0% of 1.00MiB at 1.00MiB/s ETA 00:00\n"
     b"[ExtractAudio] Destination: Clip [x1].mp3\nDeleting original file Clip [x1].f137.mp4 (pass -k to keep)\n",
     0, [(100.0, "1.00MiB", "1.00MiB/s", "00:00")], "Clip [x1].mp3", "Clip [x1].mp3"),
    ("merger",
     b"[download] Destination: clip [clip].f137.mp4\n[download] Destination: clip [clip].f140.m4a\n"
     b'[Merger] Merging formats into "clip [clip].mp4"\n'
     b"Deleting original file clip [clip].f137.mp4 (pass -k to keep)\n",
     0, [], "clip [clip].mp4", "clip [clip].mp4"),
    ("no-final-line-feed", b"[download] Destination: last.mp4", 0, [], "last.mp4", "last.mp4"),
    ("exit-1-after-destinations", b"[download] Destination: part.mp4\nERROR: unable to download\n", 1, [],
     "part.mp4", "part.mp4"),
    ("exit-0-without-destination", b"[info] nothing to do\n", 0, [], None, None),
    ("no-output", b"", 0, [], None, None),
    ("signal-like-exit", b"", 255, [], None, None),
]


class FakeJobs(unittest.TestCase):
    def setUp(self):
        self.box = FakeSandbox()
        self.addCleanup(self.box.cleanup)

    def run_job(self, link, quality="best", **args):
        replies, events = run_calls(self.box, [("start_download", dict(url=link, quality=quality, **args))])
        self.assertTrue(replies[0]["ok"], replies[0])
        job_id = replies[0]["result"]
        self.assertRegex(job_id, r"^[1-9][0-9]{12}$")
        progress, completed = check_job_events(self, job_id, events)
        return progress, completed

    def test_output_cases(self):
        folder = self.box.download_dir
        for link, out, exit_code, want_progress, want_title, want_path in OUTPUT_CASES:
            with self.subTest(link):
                self.box.scenario(link, out, exit_code)
                progress, completed = self.run_job(link)
                self.assertEqual([progress_tuple(p) for p in progress], want_progress)
                self.assertEqual(completed["title"], link if want_title is None else want_title)
                if want_path is None:
                    self.assertEqual(completed["file_path"], "")
                elif want_path == "" or want_path.startswith("/"):
                    self.assertEqual(completed["file_path"], want_path)
                else:
                    self.assertEqual(completed["file_path"], os.path.join(folder, want_path))
                self.assertIs(completed["success"], exit_code == 0)
                self.assertEqual(completed["error"], None if exit_code == 0 else FAILED_TEXT)

    def test_flood_on_standard_error_does_not_stall(self):
        self.box.scenario("chatty", P.encode() + b"[download] Destination: c.mp4\n", 0, stderr_bytes=20_000_000)
        progress, completed = self.run_job("chatty")
        self.assertEqual([progress_tuple(p) for p in progress], [P_TUPLE])
        self.assertTrue(completed["success"])
        self.assertEqual(completed["title"], "c.mp4")

    def test_arguments_per_quality_with_and_without_ffmpeg(self):
        qualities = {
            "best": ["-f", "bestvideo[ext=mp4]+bestaudio[ext=m4a]/bestvideo+bestaudio/best",
                     "--merge-output-format", "mp4"],
            "1080p": ["-f", "bestvideo[height<=1080][ext=mp4]+bestaudio[ext=m4a]/best[height<=1080]",
                      "--merge-output-format", "mp4"],
            "720p": ["-f", "bestvideo[height<=720][ext=mp4]+bestaudio[ext=m4a]/best[height<=720]",
                     "--merge-output-format", "mp4"],
            "audio_mp3": ["-x", "--audio-format", "mp3", "--audio-quality", "320K"],
            "audio_m4a": ["-x", "--audio-format", "m4a"],
        }
        fallback = ["-f", "bestvideo+bestaudio/best", "--merge-output-format", "mp4"]
        cases = list(qualities.items()) + [("Best", fallback), ("", fallback), ("best ", fallback)]
        ffmpeg_dir = os.path.join(self.box.root, "ff tools")
        for with_ffmpeg in (False, True):
            if with_ffmpeg:
                self.box.link_tool("ffmpeg", "/bin/true", into=ffmpeg_dir)
                self.box.env["PATH"] += os.pathsep + ffmpeg_dir
            # A link that looks like an option must still arrive as the link.
            calls, links = [], []
            for n, (quality, _) in enumerate(cases):
                links.append(f"--exec=touch pwned-{n}-{with_ffmpeg}")
                self.box.scenario(links[-1])
                calls.append(("start_download", {"url": links[-1], "quality": quality}))
            replies, _ = run_calls(self.box, calls)
            for n, (quality, selected) in enumerate(cases):
                with self.subTest(quality=quality, ffmpeg=with_ffmpeg):
                    self.assertTrue(replies[n]["ok"], replies[n])
                    cwd, args = self.box.recorded(links[n])
                    self.assertEqual(cwd, self.box.download_dir)
                    want = ["--newline", "--no-mtime", "-o", "%(title)s [%(id)s].%(ext)s"] + selected
                    if with_ffmpeg:
                        want += ["--ffmpeg-location", ffmpeg_dir]
                    self.assertEqual(args, want + ["--", links[n]])

    def test_folder_choice_and_identifier(self):
        self.box.scenario("where", b"[download] Destination: w.mp4\n")
        default = os.path.join(self.box.download_dir, "w.mp4")
        # Absent, null and "" all mean the download folder; other text is
        # used as given, relative to the program's own working directory.
        for extra, folder, path in [({}, self.box.download_dir, default),
                                    ({"downloadDir": None}, self.box.download_dir, default),
                                    ({"downloadDir": ""}, self.box.download_dir, default),
                                    ({"downloadDir": "rel/new dir"}, os.path.join(self.box.home, "rel/new dir"),
                                     "rel/new dir/w.mp4"),
                                    ({"downloadDir": self.box.root + "/a/b/c", "foo": 1},
                                     self.box.root + "/a/b/c", self.box.root + "/a/b/c/w.mp4")]:
            with self.subTest(extra=extra):
                _, completed = self.run_job("where", **extra)
                self.assertTrue(os.path.isdir(folder))
                self.assertEqual(self.box.recorded("where")[0], folder)
                self.assertEqual(completed["file_path"], path)
                self.assertTrue(completed["success"])

    def test_identifiers_follow_the_clock(self):
        self.box.scenario("tick")
        first, _ = run_calls(self.box, [("start_download", {"url": "tick", "quality": "best"})])
        second, _ = run_calls(self.box, [("start_download", {"url": "tick", "quality": "best"})])
        self.assertGreater(int(second[0]["result"]), int(first[0]["result"]))


class StartFailures(unittest.TestCase):
    def setUp(self):
        self.box = FakeSandbox()
        self.addCleanup(self.box.cleanup)

    def start_failure(self, link, **args):
        replies, events = run_calls(self.box, [("start_download", dict(url=link, quality="best", **args))])
        self.assertTrue(replies[0]["ok"], replies[0])
        progress, completed = check_job_events(self, replies[0]["result"], events)
        self.assertEqual(progress, [])
        self.assertEqual((completed["title"], completed["file_path"], completed["success"]), (link, "", False))
        return completed["error"]

    def test_no_ytdlp_is_refused_without_making_the_folder(self):
        os.remove(os.path.join(self.box.bin, "yt-dlp"))
        replies, events = run_calls(self.box, [("start_download", {"url": "x", "quality": "best"})])
        self.assertEqual(replies[0], {"id": 0, "ok": False,
                                      "error": "Chưa tìm thấy yt-dlp. Vui lòng nhấn cập nhật Engine để tự động tải."})
        self.assertEqual(events, [])
        self.assertFalse(os.path.exists(self.box.download_dir))

    def test_ytdlp_that_cannot_start(self):
        # Found, but its start fails as a deleted program's would.
        os.remove(os.path.join(self.box.bin, "yt-dlp"))
        with open(os.path.join(self.box.bin, "yt-dlp"), "w") as f:
            f.write("#!/nonexistent/interpreter\n")
        os.chmod(os.path.join(self.box.bin, "yt-dlp"), 0o755)
        self.assertEqual(self.start_failure("https://example.invalid/v"), "No such file or directory (os error 2)")

    def test_folder_that_cannot_be_made(self):
        blocker = os.path.join(self.box.root, "a-file")
        open(blocker, "w").close()
        self.box.scenario("blocked")
        error = self.start_failure("blocked", downloadDir=blocker + "/sub")
        self.assertEqual(error, "Not a directory (os error 20)")
        self.assertFalse(os.path.exists(os.path.join(self.box.cases, "blocked.args")))

    def test_folder_name_with_nul_makes_no_other_folder(self):
        self.box.scenario("nul")
        error = self.start_failure("nul", downloadDir=self.box.root + "/cut\u0000off")
        self.assertEqual(error, "Invalid argument (os error 22)")
        self.assertFalse(os.path.exists(os.path.join(self.box.root, "cut")))


def read_until(session, done, timeout=30):
    """Lines of a live session up to and including the first for which done() holds."""
    seen = []
    while True:
        line = session.next_line(timeout=timeout)
        if line is None:
            raise AssertionError(f"tovira-cli ended early after {seen}")
        seen.append(line)
        if done(line):
            return seen


class Streaming(unittest.TestCase):
    def setUp(self):
        self.box = FakeSandbox()
        self.addCleanup(self.box.cleanup)

    def test_progress_arrives_while_ytdlp_still_runs(self):
        self.box.scenario("live", P.encode(), gate=True, out2=b"[download] 100.0% of 1MiB at 1MiB/s ETA 00:00\n")
        session = LiveSession(self.box)
        session.send("start_download", {"url": "live", "quality": "best"})
        first = read_until(session, lambda l: l.get("event") == "download_progress")
        self.assertNotIn("download_completed", [l.get("event") for l in first])
        self.box.open_gate("live")
        rest = read_until(session, lambda l: l.get("event") == "download_completed")
        session.close()
        job_id = next(l["result"] for l in first + rest if "result" in l)
        progress, completed = check_job_events(self, job_id, [l for l in first + rest if "event" in l])
        self.assertEqual([p["percent"] for p in progress], [45.3, 100.0])
        self.assertTrue(completed["success"])

    def test_twenty_jobs_at_once(self):
        # Quick jobs must end while the gated ones still run: had a gated
        # child inherited a quick job's pipe, that job would see no end of
        # output until the gate opened.
        links = [f"job-{n}" for n in range(20)]
        gated = {link for n, link in enumerate(links) if n % 4}
        for n, link in enumerate(links):
            line = f"[download]  {n}.5% of job{n} at 1.00MiB/s ETA 00:{n:02d}\n".encode()
            end = line + f"[download] Destination: {link}.mp4\n".encode()
            if link in gated:
                self.box.scenario(link, line, gate=True, out2=end)
            else:
                self.box.scenario(link, line + end)
        session = LiveSession(self.box)
        call_link = {session.send("start_download", {"url": link, "quality": "best"}): link for link in links}
        lines = []
        quick_done = set()
        while len(quick_done) < len(links) - len(gated):
            lines += read_until(session, lambda l: l.get("event") == "download_completed")
            quick_done.add(lines[-1]["payload"]["title"])
        self.assertFalse(any(f"{link}.mp4" in quick_done for link in gated), quick_done)
        for link in gated:
            self.box.open_gate(link)
        lines += session.close()

        ids = {call_link[l["id"]]: l["result"] for l in lines if "result" in l}
        events = [l for l in lines if "event" in l]
        self.assertEqual(len(events), 20 * 3)
        for n, link in enumerate(links):
            with self.subTest(link):
                own = [e for e in events
                       if e["payload"].get("size") == f"job{n}" or e["payload"].get("title") == f"{link}.mp4"]
                progress, completed = check_job_events(self, ids[link], own)
                self.assertEqual([p["percent"] for p in progress], [n + 0.5, n + 0.5])
                self.assertTrue(completed["success"])
                self.assertEqual(completed["file_path"], os.path.join(self.box.download_dir, f"{link}.mp4"))


if __name__ == "__main__":
    unittest.main()

"""Download jobs through tovira-cli, with a fake yt-dlp that replays canned
output and exit codes."""
import os
import re
import time
import unittest

from download_support import (CANCELLED_TEXT, FAILED_TEXT, FakeSandbox, check_job_events, job_processes, marked,
                              once_empty, progress_tuple)
from tovira_cli import LiveSession, run_calls
from waiting import wait_until

P = marked("downloading 47362457 126353408 NA 2202009.6 36 NA NA NA NA")
P_TUPLE = (37.4, "120.50MiB", "2.10MiB/s", "00:36")
HUMAN = (b"[download]  45.3% of 120.50MiB at  2.10MiB/s ETA 00:36\n"
         b"[download] Destination: /etc/passwd\n"
         b'[Merger] Merging formats into "/etc/passwd"\n'
         b"[download] /etc/passwd has already been downloaded\n")

# (link, standard output, final paths, exit code, standard error, expected
# progress, expected file name inside the folder (None: no file reported),
# expected reason after the failure text).
OUTPUT_CASES = [
    # yt-dlp's human lines, which a page can shape, are never read.
    ("human-lines-only", HUMAN, None, 0, b"", [], None, None),
    ("records-and-file",
     b"[download] Destination: /etc/passwd\n" + P + P
     + b"tovira-00000000000000000000000000000000 d downloading 1 2 NA NA NA NA NA NA NA\n"
     + marked("downloading 1 2 NA NA NA NA NA NA NA")[:-12] + b"\n",  # cut short
     ["@DIR@/Clip [x1].mp4"], 0, b"", [P_TUPLE, P_TUPLE], "Clip [x1].mp4", None),
    ("crlf", P.replace(b"\n", b"\r\n"), ["@DIR@/c.mp4"], 0, b"", [P_TUPLE], "c.mp4", None),
    ("invalid-utf8", marked("downloading 1 2 NA NA NA NA NA NA NA")[:-1] + b" \xff\n" + P,
     ["@DIR@/Phim hay \u2013 t\u1eadp 1 [v9].mp4"], 0, b"", [P_TUPLE], "Phim hay \u2013 t\u1eadp 1 [v9].mp4", None),
    ("last-file-wins", b"", ["@DIR@/one.mp4", "@DIR@/two.mp4"], 0, b"", [], "two.mp4", None),
    # Final paths that lead out of the folder are not the job's file.
    ("outside-absolute", b"", ["@DIR@/ok.mp4", "/etc/passwd"], 0, b"", [], None, None),
    ("outside-relative", b"", ["@DIR@/../escaped.mp4"], 0, b"", [], None, None),
    ("outside-link", b"", ["@DIR@/link-out.mp4"], 0, b"", [], None, None),
    ("no-final-path", b"", None, 0, b"", [], None, None),
    ("failed-with-reason", P, ["@DIR@/part.mp4"], 1,
     b"WARNING: x\nERROR: first\nERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found\n",
     [P_TUPLE], None, "[generic] Unable to download webpage: HTTP Error 404: Not Found"),
    ("failed-without-reason", b"", None, 255, b"Traceback (most recent call last):\n", [], None, None),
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
        os.makedirs(folder)
        outside = os.path.join(self.box.root, "outside.mp4")
        open(outside, "w").close()
        os.symlink(outside, os.path.join(folder, "link-out.mp4"))
        for link, out, paths, exit_code, err, want_progress, want_name, want_reason in OUTPUT_CASES:
            with self.subTest(link):
                self.box.scenario(link, out, exit_code, err=err, paths=paths)
                progress, completed = self.run_job(link)
                self.assertEqual([progress_tuple(p) for p in progress], want_progress)
                if want_name is None:
                    self.assertEqual((completed["title"], completed["file_path"]), (link, ""))
                    self.assertIsNone(completed["size_bytes"])
                else:
                    path = os.path.join(folder, want_name)
                    self.assertEqual((completed["title"], completed["file_path"]), (want_name, path))
                    self.assertEqual(completed["size_bytes"], os.path.getsize(path))
                    self.assertEqual(completed["size"], "10 B")
                self.assertIs(completed["success"], exit_code == 0)
                self.assertIs(completed["cancelled"], False)
                want_error = None if exit_code == 0 else FAILED_TEXT + (f" {want_reason}" if want_reason else "")
                self.assertEqual(completed["error"], want_error)
                self.assertEqual(completed["error_code"], None if exit_code == 0 else "download_failed")

    def test_flood_on_standard_error_does_not_stall(self):
        self.box.scenario("chatty", P, 1, stderr_bytes=20_000_000, err=b"ERROR: disk full\n")
        progress, completed = self.run_job("chatty")
        self.assertEqual([progress_tuple(p) for p in progress], [P_TUPLE])
        self.assertEqual(completed["error"], FAILED_TEXT + " disk full")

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
        markers = set()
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
                    private = os.path.dirname(args[9])
                    self.assertRegex(os.path.basename(private), r"^\.tovira-job-[A-Za-z0-9]{6}$")
                    self.assertEqual(os.path.dirname(private), self.box.download_dir)
                    # MP3 and M4A work in the job's private folder.
                    self.assertEqual(cwd, os.path.join(private, "work") if quality.startswith("audio_")
                                     else self.box.download_dir)
                    marker = re.fullmatch(r"download:(tovira-[0-9a-f]{32}) d .*", args[4]).group(1)
                    markers.add(marker)
                    want = ["--ignore-config", "--newline", "--no-mtime",
                            "--progress-template", args[4],
                            "--progress-template",
                            f"postprocess:{marker} p %(progress.status)s %(progress.postprocessor)s;",
                            "--print-to-file", "after_move:%(filepath)j", os.path.join(private, "final-paths"),
                            "-o", "%(title)s [%(id)s].%(ext)s"] + selected
                    if with_ffmpeg:
                        want += ["--ffmpeg-location", ffmpeg_dir]
                    self.assertEqual(args, want + ["--", links[n]])
        self.assertEqual(len(markers), 2 * len(cases))  # one of its own per job
        self.assertEqual([n for n in os.listdir(self.box.download_dir) if n.startswith(".tovira")], [])

    def test_percent_in_a_folder_name_is_not_a_template(self):
        folder = os.path.join(self.box.root, "100%(id)s %%d")
        self.box.scenario("pct", paths=["@DIR@/p.mp4"])
        _, completed = self.run_job("pct", downloadDir=folder)
        self.assertEqual(completed["file_path"], os.path.join(folder, "p.mp4"))
        self.assertEqual(self.box.recorded("pct")[1][9].count("%%("), 1)

    def test_folder_choice(self):
        self.box.scenario("where", paths=["@DIR@/w.mp4"])
        default = os.path.join(self.box.download_dir, "w.mp4")
        # Absent, null and "" all mean the download folder; other text is
        # used as given, relative to the program's own working directory.
        relative = os.path.join(self.box.home, "rel/new dir")
        for extra, folder in [({}, self.box.download_dir),
                              ({"downloadDir": None}, self.box.download_dir),
                              ({"downloadDir": ""}, self.box.download_dir),
                              ({"downloadDir": "rel/new dir"}, relative),
                              ({"downloadDir": self.box.root + "/a/b/c", "foo": 1}, self.box.root + "/a/b/c")]:
            with self.subTest(extra=extra):
                _, completed = self.run_job("where", **extra)
                self.assertTrue(os.path.isdir(folder))
                self.assertEqual(self.box.recorded("where")[0], folder)
                self.assertEqual(completed["file_path"], os.path.join(folder, "w.mp4"))
                self.assertTrue(completed["success"])
        self.assertTrue(os.path.exists(default))

    def test_identifiers_follow_the_clock(self):
        self.box.scenario("tick")
        first, _ = run_calls(self.box, [("start_download", {"url": "tick", "quality": "best"})])
        second, _ = run_calls(self.box, [("start_download", {"url": "tick", "quality": "best"})])
        self.assertGreater(int(second[0]["result"]), int(first[0]["result"]))

    def test_fifty_starts_at_once_get_fifty_identifiers(self):
        links = [f"many-{n}" for n in range(50)]
        for n, link in enumerate(links):
            self.box.scenario(link, marked(f"downloading {n} {1000 + n} NA NA NA NA NA NA NA"),
                              paths=[f"@DIR@/{link}.mp4"])
        # Ten at a time, the most the queue allows; the rest wait their turn.
        replies, events = run_calls(self.box, [("set_preference", {"name": "max_concurrent_downloads", "value": "10"})]
                                    + [("start_download", {"url": link, "quality": "best"}) for link in links])
        ids = [replies[n + 1]["result"] for n in range(50)]
        self.assertEqual(len(set(ids)), 50)
        for n, link in enumerate(links):
            with self.subTest(link):
                own = [e for e in events if e["payload"]["id"] == ids[n]]
                progress, completed = check_job_events(self, ids[n], own)
                self.assertEqual([p["total_bytes"] for p in progress], [1000 + n])
                self.assertEqual(completed["title"], f"{link}.mp4")


class StartFailures(unittest.TestCase):
    def setUp(self):
        self.box = FakeSandbox()
        self.addCleanup(self.box.cleanup)

    def start_failure(self, link, code, **args):
        replies, events = run_calls(self.box, [("start_download", dict(url=link, quality="best", **args))])
        self.assertTrue(replies[0]["ok"], replies[0])
        progress, completed = check_job_events(self, replies[0]["result"], events)
        self.assertEqual(progress, [])
        self.assertEqual((completed["title"], completed["file_path"], completed["success"]), (link, "", False))
        self.assertEqual(completed["error_code"], code)
        return completed["error"]

    def test_no_ytdlp_is_refused_without_making_the_folder(self):
        os.remove(os.path.join(self.box.bin, "yt-dlp"))
        replies, events = run_calls(self.box, [("start_download", {"url": "x", "quality": "best"})])
        self.assertEqual(replies[0], {"id": 0, "ok": False,
                                      "error": "Chưa tìm thấy yt-dlp. Vui lòng nhấn cập nhật Engine để tự động tải.",
                                      "code": "ytdlp_missing"})
        self.assertEqual(events, [])
        self.assertFalse(os.path.exists(self.box.download_dir))

    def test_ytdlp_that_cannot_start(self):
        # Found, but its start fails as a deleted program's would.
        os.remove(os.path.join(self.box.bin, "yt-dlp"))
        with open(os.path.join(self.box.bin, "yt-dlp"), "w") as f:
            f.write("#!/nonexistent/interpreter\n")
        os.chmod(os.path.join(self.box.bin, "yt-dlp"), 0o755)
        self.assertEqual(self.start_failure("https://example.invalid/v", "start_failed"),
                         "No such file or directory (os error 2)")

    def test_folder_that_cannot_be_made(self):
        blocker = os.path.join(self.box.root, "a-file")
        open(blocker, "w").close()
        self.box.scenario("blocked")
        error = self.start_failure("blocked", "folder_failed", downloadDir=blocker + "/sub")
        self.assertEqual(error, "Not a directory (os error 20)")
        self.assertFalse(os.path.exists(os.path.join(self.box.cases, "blocked.args")))

    def test_folder_name_with_nul_makes_no_other_folder(self):
        self.box.scenario("nul")
        error = self.start_failure("nul", "folder_failed", downloadDir=self.box.root + "/cut\u0000off")
        self.assertEqual(error, "Invalid argument (os error 22)")
        self.assertFalse(os.path.exists(os.path.join(self.box.root, "cut")))


class Streaming(unittest.TestCase):
    def setUp(self):
        self.box = FakeSandbox()
        self.addCleanup(self.box.cleanup)

    def test_progress_arrives_while_ytdlp_still_runs(self):
        self.box.scenario("live", P, gate=True, out2=marked("finished 126353408 126353408 NA NA NA NA NA NA NA"))
        session = LiveSession(self.box)
        session.send("start_download", {"url": "live", "quality": "best"})
        first = session.read_until(lambda l: l.get("event") == "download_progress")
        self.assertNotIn("download_completed", [l.get("event") for l in first])
        self.box.open_gate("live")
        rest = session.read_until(lambda l: l.get("event") == "download_completed")
        session.close()
        job_id = next(l["result"] for l in first + rest if "result" in l)
        progress, completed = check_job_events(self, job_id, [l for l in first + rest if "event" in l])
        self.assertEqual([p["percent"] for p in progress], [37.4, 100.0])
        self.assertTrue(completed["success"])

    def test_twelve_jobs_at_once(self):
        # Quick jobs must end while the gated ones still run: had a gated
        # child inherited a quick job's pipe, that job would see no end of
        # output until the gate opened. Nine gated jobs leave one of the ten
        # running places to the quick ones.
        links = [f"job-{n}" for n in range(12)]
        gated = {link for n, link in enumerate(links) if n % 4}
        for n, link in enumerate(links):
            line = marked(f"downloading {n} {1000 + n} NA NA NA NA NA NA NA")
            if link in gated:
                self.box.scenario(link, line, gate=True, out2=line, paths=[f"@DIR@/{link}.mp4"])
            else:
                self.box.scenario(link, line + line, paths=[f"@DIR@/{link}.mp4"])
        session = LiveSession(self.box)
        session.send("set_preference", {"name": "max_concurrent_downloads", "value": "10"})
        call_link = {session.send("start_download", {"url": link, "quality": "best"}): link for link in links}
        lines = []
        quick_done = set()
        while len(quick_done) < len(links) - len(gated):
            lines += session.read_until(lambda l: l.get("event") == "download_completed")
            quick_done.add(lines[-1]["payload"]["title"])
        self.assertFalse(any(f"{link}.mp4" in quick_done for link in gated), quick_done)
        for link in gated:
            self.box.open_gate(link)
        lines += session.close()

        ids = {call_link[l["id"]]: l["result"] for l in lines if "result" in l and l["id"] in call_link}
        events = [l for l in lines if "event" in l]
        for n, link in enumerate(links):
            with self.subTest(link):
                own = [e for e in events if e["payload"]["id"] == ids[link]]
                progress, completed = check_job_events(self, ids[link], own)
                self.assertEqual([p["downloaded_bytes"] for p in progress], [n, n])
                self.assertTrue(completed["success"])
                self.assertEqual(completed["file_path"], os.path.join(self.box.download_dir, f"{link}.mp4"))


if __name__ == "__main__":
    unittest.main()


class Cancel(unittest.TestCase):
    """A fake yt-dlp that starts a child and a grandchild and then waits:
    cancel_download must leave no process of the job behind."""

    def setUp(self):
        self.box = FakeSandbox()
        self.addCleanup(self.box.cleanup)

    def pids(self, link):
        path = os.path.join(self.box.cases, link + ".pids")

        def written():
            if os.path.exists(path):
                with open(path) as f:
                    text = f.read()
                if text.endswith("\n"):
                    return [int(p) for p in text.split()]
            return None
        return wait_until(written, what="the fake has started its children")

    def test_cancel_ends_the_whole_tree(self):
        # "deaf" ignores the interrupt, so only the kill after the grace ends it.
        for link, deaf in [("tree", False), ("deaf-tree", True)]:
            with self.subTest(link):
                self.box.scenario(link, marked("downloading 1 10 NA NA NA NA NA NA NA"), hang=True, deaf=deaf)
                session = LiveSession(self.box)
                call = session.send("start_download", {"url": link, "quality": "best"})
                lines = session.read_until(lambda l: l.get("event") == "download_progress")
                job_id = next(l["result"] for l in lines if l.get("id") == call)
                pids = self.pids(link)
                alive = {pid for pid, _ in job_processes("")}
                self.assertEqual(set(pids) - alive, set())
                started = time.time()
                cancel = session.send("cancel_download", {"id": job_id})
                lines += session.read_until(lambda l: l.get("event") == "download_completed")
                waited = time.time() - started
                again = session.send("cancel_download", {"id": job_id})
                lines += session.close()
                replies = {l["id"]: l for l in lines if "ok" in l}
                self.assertEqual(replies[cancel], {"id": cancel, "ok": True, "result": None})
                self.assertEqual(replies[again]["ok"], False)
                self.assertEqual(replies[again]["error"], "Không có lượt tải nào đang chạy với mã này.")
                self.assertEqual(replies[again]["code"], "no_such_download")
                _, completed = check_job_events(self, job_id, [l for l in lines if "event" in l])
                self.assertEqual((completed["success"], completed["cancelled"], completed["error"]),
                                 (False, True, CANCELLED_TEXT))
                self.assertEqual(once_empty(lambda: set(pids) & {pid for pid, _ in job_processes("")}), set())
                # The kill comes 3 s after the interrupt: sooner means the
                # interrupt ended the job, however busy the machine.
                if deaf:
                    self.assertGreater(waited, 2.5)  # the interrupt was ignored: the grace passed
                else:
                    self.assertLess(waited, 3.0)

    def test_cancel_of_no_such_download_is_refused(self):
        replies, events = run_calls(self.box, [("cancel_download", {"id": "1712345678901"}),
                                               ("cancel_download", {})])
        self.assertEqual(replies[0], {"id": 0, "ok": False, "error": "Không có lượt tải nào đang chạy với mã này.",
                                      "code": "no_such_download"})
        self.assertEqual(replies[1]["code"], "bad_argument")
        self.assertEqual(events, [])

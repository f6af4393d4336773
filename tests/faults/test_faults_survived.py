"""Faults that jobs meet in the field, with the real yt-dlp and ffmpeg: the
tool killed in the middle of its work, the download folder removed under a
running download, a full disk, and tovira-cli itself killed in the middle of
fetching yt-dlp. Each time the job answers once with its failure, leaves no
process and no file of its own behind, and tovira-cli goes on serving.

A full disk is a small tmpfs, and the fetch trusts a test certificate
authority in place of the system's: both are mounted in a user and mount
namespace of the test's own (unshare), so no privilege is needed and the
machine's mounts are never touched. Where the machine allows no such
namespace, those tests are skipped and say so.
"""
import http.server
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from release_site import YTDLP_ASSET, YTDLP_TAGGED, ReleaseSite, in_namespace, namespaces_work
from tovira_cli import LiveSession, Sandbox, run_calls
from waiting import wait_until

FAILED_DOWNLOAD = "Tải video không thành công hoặc đã bị hủy."
FAILED_MERGE = "Ghép video thất bại."
BIG = 1024 * 1024


def children_of(pid):
    """Every process below pid."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            except (OSError, ValueError, IndexError):
                continue
    found, todo = [], list(parents.get(pid, []))
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(parents.get(current, []))
    return found


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return None


def wait_for(predicate, timeout=60, what="a condition"):
    return wait_until(predicate, timeout=timeout, what=what)


NAMESPACES = namespaces_work()
NO_NAMESPACES = "needs a user and mount namespace (unshare -rm) to mount a small tmpfs"


def what_is_left(folder, report):
    """A shell command that lists the files in folder into report."""
    return f"ls -A '{folder}' > '{report}'"


def read_lines(path):
    with open(path) as f:
        return f.read().splitlines()


class MediaServer(http.server.ThreadingHTTPServer):
    """Serves /stall.mp4 (half of it, the rest once `go` is set) and
    /big.mp4 (1 MiB at once), both random bytes."""
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), MediaHandler)
        self.body = os.urandom(BIG)
        self.go = threading.Event()

    def url(self, name):
        return f"http://127.0.0.1:{self.server_address[1]}/{name}"


class MediaHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        body = self.server.body
        if self.path not in ("/stall.mp4", "/big.mp4"):
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "video/mp4")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            if self.path == "/stall.mp4":
                self.wfile.write(body[:len(body) // 2])
                self.wfile.flush()
                self.server.go.wait(timeout=120)
                self.wfile.write(body[len(body) // 2:])
            else:
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass


def make_clip(path, seconds=1):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc=size=64x48:rate=10:duration={seconds}",
                    "-f", "lavfi", "-i", f"sine=duration={seconds}", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-shortest", path], check=True)


class Session(LiveSession):
    """A running tovira-cli whose lines are kept as they come."""

    def __init__(self, box, **kwargs):
        super().__init__(box, **kwargs)
        self.seen = []

    def stop(self):
        """Whatever state it is in (a test's cleanup)."""
        self.proc.kill()
        self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()

    def next_matching(self, predicate, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self.next_line(timeout=max(0.1, deadline - time.monotonic()))
            if line is None:
                raise AssertionError(f"tovira-cli ended early; it said: {self.seen}")
            self.seen.append(line)
            if predicate(line):
                return line
        raise AssertionError(f"timed out; tovira-cli said: {self.seen}")

    def reply(self, call_id):
        return self.next_matching(lambda l: l.get("id") == call_id)

    def event(self, name):
        return self.next_matching(lambda l: l.get("event") == name)

    def child(self, name):
        return wait_for(lambda: next((p for p in children_of(self.proc.pid) if process_name(p) == name), None),
                        what=f"{name} to run")

    def finish(self, test):
        """Still serving, then ends cleanly; every line it said."""
        call = self.send("get_download_dir")
        test.assertTrue(self.reply(call)["ok"])
        rest = self.close()
        test.assertEqual(self.proc.returncode, 0)
        return self.seen + rest


@unittest.skipUnless(shutil.which("yt-dlp") and shutil.which("ffmpeg"), "needs yt-dlp and ffmpeg")
class JobFaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = MediaServer()
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.media = tempfile.mkdtemp(prefix="tovira-faults-")
        cls.clip = os.path.join(cls.media, "clip.mp4")
        make_clip(cls.clip)

    @classmethod
    def tearDownClass(cls):
        cls.server.go.set()
        cls.server.shutdown()
        cls.server.server_close()
        shutil.rmtree(cls.media, ignore_errors=True)

    def setUp(self):
        self.box = Sandbox(keep_system_path=True)
        self.addCleanup(self.box.cleanup)
        # A runtime folder of the sandbox's own, where merges keep their lists.
        self.box.env["XDG_RUNTIME_DIR"] = os.path.join(self.box.root, "run")
        os.makedirs(self.box.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.server.go.clear()
        self.addCleanup(self.server.go.set)

    def completions(self, lines):
        return [l["payload"] for l in lines if l.get("event") == "download_completed"]

    def studio_finals(self, lines):
        return [l["payload"] for l in lines if l.get("event") == "studio_progress" and l["payload"]["finished"]]

    def list_files(self):
        return [n for n in os.listdir(self.box.env["XDG_RUNTIME_DIR"]) if n.startswith("tovira_concat_list")]

    def test_ytdlp_killed_mid_download(self):
        folder = os.path.join(self.box.root, "dl")
        session = Session(self.box)
        self.addCleanup(session.stop)
        session.send("start_download", {"url": self.server.url("stall.mp4"), "quality": "best", "downloadDir": folder})
        session.event("download_progress")
        os.kill(session.child("yt-dlp"), signal.SIGKILL)
        completed = session.event("download_completed")["payload"]
        self.assertEqual(children_of(session.proc.pid), [])
        lines = session.finish(self)
        self.assertEqual(self.completions(lines), [completed])
        # Killed from outside is a failure, not a cancel; yt-dlp had no time to say why.
        self.assertEqual((completed["success"], completed["error"], completed["cancelled"], completed["error_code"]),
                         (False, FAILED_DOWNLOAD, False, "download_failed"))
        # yt-dlp keeps its partial download to continue it next time; nothing
        # else is there (the job's private folder is gone).
        self.assertEqual([n for n in os.listdir(folder) if not n.endswith(".part")], [])

    def test_ffmpeg_killed_mid_merge(self):
        # Normalising a minute of video to 1080p takes ffmpeg a while: long
        # enough to be killed once it has reported progress.
        inputs = [os.path.join(self.box.root, f"long{i}.mp4") for i in (1, 2)]
        for path in inputs:
            make_clip(path, seconds=30)
        output = os.path.join(self.box.root, "out", "merged.mp4")
        os.makedirs(os.path.dirname(output))
        session = Session(self.box)
        self.addCleanup(session.stop)
        call = session.send("merge_videos", {"inputs": inputs, "outputPath": output, "mode": "standard_1080p"})
        self.assertTrue(session.reply(call)["ok"])
        session.next_matching(lambda l: l.get("event") == "studio_progress" and l["payload"]["percent"] > 20)
        # ffmpeg is at work: its output is being written (hidden until done).
        self.assertEqual(len([n for n in os.listdir(os.path.dirname(output)) if n.startswith(".tovira-part-")]), 1)
        os.kill(session.child("ffmpeg"), signal.SIGKILL)
        final = session.next_matching(lambda l: l.get("event") == "studio_progress" and l["payload"]["finished"])
        self.assertEqual(children_of(session.proc.pid), [])
        lines = session.finish(self)
        self.assertEqual(self.studio_finals(lines), [final["payload"]])
        self.assertFalse(final["payload"]["success"])
        self.assertTrue(final["payload"]["message"].startswith(FAILED_MERGE), final)
        # No output, no part of one, no list.
        self.assertEqual(os.listdir(os.path.dirname(output)), [])
        self.assertEqual(self.list_files(), [])

    def test_download_folder_removed_mid_download(self):
        folder = os.path.join(self.box.root, "dl")
        session = Session(self.box)
        self.addCleanup(session.stop)
        session.send("start_download", {"url": self.server.url("stall.mp4"), "quality": "best", "downloadDir": folder})
        session.event("download_progress")
        shutil.rmtree(folder)
        self.server.go.set()
        completed = session.event("download_completed")["payload"]
        self.assertEqual(children_of(session.proc.pid), [])
        lines = session.finish(self)
        self.assertEqual(self.completions(lines), [completed])
        self.assertFalse(completed["success"])
        self.assertEqual(completed["error"], f"{FAILED_DOWNLOAD} unable to download video data: "
                                             "[Errno 2] No such file or directory")

    @unittest.skipUnless(NAMESPACES, NO_NAMESPACES)
    def test_download_onto_a_full_disk(self):
        folder, left = os.path.join(self.box.root, "small"), os.path.join(self.box.root, "left")
        os.makedirs(folder)
        replies, events = run_calls(
            self.box, [("start_download", {"url": self.server.url("big.mp4"), "quality": "best", "downloadDir": folder})],
            command=in_namespace(tmpfs=[(folder, "256k")], after=what_is_left(folder, left)))
        self.assertTrue(replies[0]["ok"], replies)
        completions = [e["payload"] for e in events if e["event"] == "download_completed"]
        self.assertEqual(len(completions), 1, events)
        self.assertFalse(completions[0]["success"])
        self.assertEqual(completions[0]["error"], f"{FAILED_DOWNLOAD} unable to write data: "
                                                  "[Errno 28] No space left on device")
        # Only yt-dlp's partial download, which it would continue.
        self.assertEqual([n for n in read_lines(left) if not n.endswith(".part")], [])

    @unittest.skipUnless(NAMESPACES, NO_NAMESPACES)
    def test_merge_onto_a_full_disk(self):
        # ffmpeg 5.1 itself exits 0 when it cannot write the file's end
        # ("Error writing trailer: No space left on device").
        folder, left = os.path.join(self.box.root, "small"), os.path.join(self.box.root, "left")
        os.makedirs(folder)
        # Together larger than the disk.
        second = os.path.join(self.box.root, "long.mp4")
        make_clip(second, seconds=20)
        output = os.path.join(folder, "merged.mp4")
        replies, events = run_calls(
            self.box, [("merge_videos", {"inputs": [self.clip, second], "outputPath": output, "mode": "copy"})],
            command=in_namespace(tmpfs=[(folder, "32k")], after=what_is_left(folder, left)))
        self.assertEqual(replies[0]["result"], output)
        finals = [e["payload"] for e in events if e["event"] == "studio_progress" and e["payload"]["finished"]]
        self.assertEqual(len(finals), 1, events)
        self.assertFalse(finals[0]["success"])
        self.assertTrue(finals[0]["message"].startswith(FAILED_MERGE), finals)
        self.assertIn("No space left on device", finals[0]["message"])
        # Nothing on the full disk: no output, no part of one; and no list.
        self.assertEqual(read_lines(left), [])
        self.assertEqual(self.list_files(), [])

    @unittest.skipUnless(NAMESPACES, NO_NAMESPACES)
    def test_mux_onto_a_full_disk_names_the_write_that_failed(self):
        folder, left = os.path.join(self.box.root, "small"), os.path.join(self.box.root, "left")
        os.makedirs(folder)
        video = os.path.join(self.box.root, "long.mp4")
        make_clip(video, seconds=20)
        output = os.path.join(folder, "muxed.mp4")
        replies, events = run_calls(
            self.box, [("mux_audio", {"videoPath": video, "audioPath": self.clip, "outputPath": output,
                                      "replace": False})],
            command=in_namespace(tmpfs=[(folder, "32k")], after=what_is_left(folder, left)))
        self.assertEqual(replies[0]["result"], output)
        finals = [e["payload"] for e in events if e["event"] == "studio_progress" and e["payload"]["finished"]]
        self.assertEqual(len(finals), 1, events)
        # ffmpeg writes three lines; the first failed write is the cause.
        self.assertRegex(finals[0]["message"], r"^Xử lý âm thanh thất bại\. Error writing trailer of .*"
                                               r"\.tovira-part-[^/]*: No space left on device$")
        self.assertEqual(read_lines(left), [])


@unittest.skipUnless(shutil.which("openssl"), "needs openssl")
@unittest.skipUnless(NAMESPACES, NO_NAMESPACES)
class FetchFaults(unittest.TestCase):
    """download_ytdlp as the program runs it, against a local HTTPS server
    that stands in for the release site (tests/support/release_site.py)."""

    @classmethod
    def setUpClass(cls):
        cls.site = ReleaseSite()
        cls.program = os.urandom(BIG)

    @classmethod
    def tearDownClass(cls):
        cls.site.close()

    def publish(self, stall):
        self.site.publish(self.site.ytdlp_routes(self.program, stall=stall))

    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.cleanup)
        self.env = self.site.env
        os.makedirs(self.box.tools_dir)
        self.publish(stall=False)

    def test_killed_mid_fetch_then_a_fresh_fetch(self):
        self.publish(stall=True)
        session = Session(self.box, extra_env=self.env, command=self.site.command())
        self.addCleanup(session.stop)
        session.send("download_ytdlp")
        # Killed once the answer's head is out and its body is on its way.
        wait_for(lambda: self.site.stalled(YTDLP_TAGGED + YTDLP_ASSET), what="the download to start")
        session.proc.kill()
        session.proc.wait()
        self.assertEqual(os.listdir(self.box.tools_dir), [])

        self.publish(stall=False)
        replies, _ = run_calls(self.box, [("download_ytdlp", {})], extra_env=self.env, command=self.site.command())
        saved = os.path.join(self.box.tools_dir, "yt-dlp")
        self.assertEqual(replies[0], {"id": 0, "ok": True, "result": saved})
        self.assertEqual(os.listdir(self.box.tools_dir), ["yt-dlp"])
        with open(saved, "rb") as f:
            self.assertEqual(f.read(), self.program)
        self.assertEqual(os.stat(saved).st_mode & 0o777, 0o755)

    def test_fetch_onto_a_full_disk_keeps_the_old_program(self):
        old = os.path.join(self.box.root, "old-yt-dlp")
        with open(old, "w") as f:
            f.write("#!/bin/sh\necho old\n")
        os.chmod(old, 0o755)
        tools, left = self.box.tools_dir, os.path.join(self.box.root, "left")
        # The old program is put on the small disk once it is mounted; what
        # is on it when tovira-cli has ended is listed, and the program kept.
        command = self.site.command(
            tmpfs=[(tools, "256k")],
            before=f"cp -p '{old}' '{tools}/yt-dlp'",
            after=f"{what_is_left(tools, left)}; cp '{tools}/yt-dlp' '{left}-yt-dlp'")
        replies, _ = run_calls(self.box, [("download_ytdlp", {}), ("check_binaries", {})], extra_env=self.env,
                               command=command)
        self.assertEqual((replies[0]["error"], replies[0]["code"]),
                         ("Failed writing binary: No space left on device (os error 28)", "write_failed"))
        self.assertTrue(replies[1]["result"]["ytdlp_ready"])
        self.assertEqual(read_lines(left), ["yt-dlp"])
        with open(left + "-yt-dlp") as f:
            self.assertEqual(f.read(), "#!/bin/sh\necho old\n")


if __name__ == "__main__":
    unittest.main()

"""Shared pieces of the download tests: a fake yt-dlp whose scenarios are
files named after the link, and checks that every job must pass."""
import json
import os

from tovira_cli import FAKES_DIR, Sandbox
from waiting import wait_until

FAKE_YTDLP = os.path.abspath(os.path.join(FAKES_DIR, "fake-yt-dlp"))
FAILED_TEXT = "Tải video không thành công hoặc đã bị hủy."
PROGRESS_KEYS = ["id", "percent", "size", "speed", "eta", "status",
                 "downloaded_bytes", "total_bytes", "size_estimated", "item", "item_count", "stage"]
COMPLETED_KEYS = ["id", "title", "file_path", "success", "error", "size_bytes", "size", "cancelled", "error_code"]
CANCELLED_TEXT = "Đã hủy"


class FakeSandbox(Sandbox):
    """A sandbox whose yt-dlp is the fake, with a folder of scenarios."""

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.cases = os.path.join(self.root, "cases")
        os.makedirs(self.cases)
        self.env["FAKE_YTDLP_DIR"] = self.cases
        self.link_tool("yt-dlp", FAKE_YTDLP)

    def scenario(self, link, out=b"", exit_code=0, out2=None, gate=False, stderr_bytes=None, err=None, paths=None,
                 hang=False, deaf=False):
        def put(suffix, data):
            with open(os.path.join(self.cases, link + suffix), "wb") as f:
                f.write(data if isinstance(data, bytes) else str(data).encode())
        put(".out", out)
        put(".exit", exit_code)
        if out2 is not None:
            put(".out2", out2)
        if gate:
            put(".gate", b"")
        if stderr_bytes is not None:
            put(".stderr-bytes", stderr_bytes)
        if err is not None:
            put(".err", err)
        if paths is not None:  # names of final files, "@DIR@" for the working directory
            put(".paths", "".join(json.dumps(p) + "\n" for p in paths))
        if hang:
            put(".hang", b"")
        if deaf:
            put(".deaf", b"")

    def open_gate(self, link):
        open(os.path.join(self.cases, link + ".go"), "wb").close()

    def recorded(self, link):
        """(working directory, arguments) of the fake's run for this link."""
        with open(os.path.join(self.cases, link + ".args"), "rb") as f:
            parts = f.read().decode().split("\0")[:-1]
        return parts[0], parts[1:]


QUEUE_STATUSES = ("Queued", "Starting")


def check_job_events(test, job_id, events):
    """Every job: its events carry its id, progress payloads have their six
    keys in order, and exactly one completion comes last. Returns
    (progress payloads, completion payload), without the "Queued" and
    "Starting" of a job that had to wait its turn."""
    queue = [e for e in events if e["event"] == "download_progress" and e["payload"]["status"] in QUEUE_STATUSES]
    if queue:
        test.assertEqual([e["payload"]["status"] for e in queue], list(QUEUE_STATUSES))
        test.assertEqual(events[:2], queue)
        for event in queue:
            test.assertEqual(list(event["payload"]), PROGRESS_KEYS)
        events = events[2:]
    names = [e["event"] for e in events]
    test.assertEqual(names.count("download_completed"), 1, names)
    test.assertEqual(names[-1], "download_completed", names)
    progress = []
    for event in events:
        payload = event["payload"]
        test.assertEqual(payload["id"], job_id)
        if event["event"] == "download_progress":
            test.assertEqual(list(payload), PROGRESS_KEYS)
            test.assertEqual(payload["status"], "Downloading")
            test.assertIsInstance(payload["percent"], float)  # written as 100.0, never 100
            progress.append(payload)
        else:
            test.assertEqual(event["event"], "download_completed")
            test.assertEqual(list(payload), COMPLETED_KEYS)
            # The code goes with the outcome: none on success, "cancelled"
            # exactly when cancelled, some other code on any other failure.
            if payload["success"]:
                test.assertIsNone(payload["error_code"], payload)
            elif payload["cancelled"]:
                test.assertEqual(payload["error_code"], "cancelled", payload)
            else:
                test.assertIn(payload["error_code"], {"download_failed", "folder_failed", "start_failed"}, payload)
    return progress, events[-1]["payload"]


def marked(fields):
    """A progress record as the job asks yt-dlp to print it."""
    return f"@MARKER@ d {fields}\n".encode()


def progress_tuple(payload):
    return (payload["percent"], payload["size"], payload["speed"], payload["eta"])


def process_table():
    """{pid: (process group, command line)} of every process that can be read."""
    table = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
            with open(f"/proc/{name}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] == "Z":
            continue
        table[int(name)] = (int(fields[2]), cmdline)
    return table


def once_empty(probe, timeout=30):
    """What `probe()` finds once it finds nothing, or at `timeout`. A process
    sent SIGKILL ends only when the kernel next runs it, which on a busy
    machine can be after the job's end was reported."""
    try:
        wait_until(lambda: not probe(), timeout=timeout)
    except AssertionError:
        pass  # the caller shows what is left
    return probe()


def job_processes(link):
    """(pid, group) of every live process in the group of a process whose
    command line holds the link; with "" every live process."""
    table = process_table()
    if not link:
        return {(pid, group) for pid, (group, _) in table.items()}
    groups = {group for group, cmdline in table.values() if link in cmdline}
    return {(pid, group) for pid, (group, _) in table.items() if group in groups}

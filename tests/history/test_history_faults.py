"""A history that cannot be used never stops the program: a damaged file is
set aside and a new one made, a read-only data folder or a full disk leave
the downloads working and say so once in get_history's warning; and a
history that is not kept writes nothing."""
import os
import shutil
import subprocess
import unittest

from download_support import FakeSandbox
from history_support import Session, entries_by_link
from tovira_cli import TOVIRA_CLI

UNSHARE = shutil.which("unshare")
SHELL = shutil.which("sh")
SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


def namespaces_work():
    try:
        return subprocess.run([UNSHARE, "-rm", "true"], capture_output=True, timeout=30).returncode == 0
    except (OSError, TypeError, subprocess.TimeoutExpired):
        return False


NAMESPACES = namespaces_work()
NO_NAMESPACES = "needs a user and mount namespace (unshare -rm)"


def in_namespace(folder, setup):
    """tovira-cli started in a mount namespace of its own, after `setup`
    (shell commands; "$1" is the folder) ran there."""
    script = f'own_path="$PATH"; PATH={SYSTEM_PATH}; {setup}; shift; PATH="$own_path"; exec "$@"'
    return [UNSHARE, "-rm", SHELL, "-ec", script, "sh", folder, TOVIRA_CLI]


class HistoryFaults(unittest.TestCase):
    def setUp(self):
        self.box = FakeSandbox()
        self.addCleanup(self.box.cleanup)
        self.data = os.path.join(self.box.data_home, "Tovira")
        self.file = os.path.join(self.data, "history.sqlite3")
        for link in ("a", "b", "c", "d"):
            self.box.scenario(link, paths=[f"@DIR@/{link}.mp4"])

    def download(self, session, link):
        job = session.result("start_download", {"url": link, "quality": "best"})
        completed = session.completed(job)
        self.assertTrue(completed["success"], completed)
        return job

    def test_damaged_file_is_set_aside_once(self):
        os.makedirs(self.data)
        junk = b"SQLite format 3\x00" + b"\xff" * 5000
        with open(self.file, "wb") as f:
            f.write(junk)
        session = Session(self.box)
        self.addCleanup(session.proc.kill)
        entries, history = entries_by_link(session)
        self.assertEqual((entries, history["total"]), ({}, 0))
        aside = [n for n in os.listdir(self.data) if n.startswith("history.sqlite3.bad-")]
        self.assertEqual(len(aside), 1, os.listdir(self.data))
        self.assertRegex(aside[0], r"^history\.sqlite3\.bad-\d{8}-\d{6}$")
        self.assertIn(aside[0], history["warning"])
        with open(os.path.join(self.data, aside[0]), "rb") as f:
            self.assertEqual(f.read(), junk)
        # Said once; the new history keeps what comes next.
        self.download(session, "a")
        entries, history = entries_by_link(session)
        self.assertIsNone(history["warning"])
        self.assertEqual(entries["a"]["state"], "done")
        session.close()

    @unittest.skipUnless(NAMESPACES, NO_NAMESPACES)
    def test_read_only_data_folder(self):
        os.makedirs(os.path.join(self.data, "bin"))
        session = Session(self.box, command=in_namespace(
            self.data, 'mount --bind "$1" "$1"; mount -o remount,bind,ro "$1"'))
        self.addCleanup(session.proc.kill)
        self.download(session, "a")
        entries, history = entries_by_link(session)
        self.assertIn("Không mở được lịch sử tải", history["warning"])
        # This run's downloads are still listed, from memory.
        self.assertEqual(entries["a"]["state"], "done")
        self.assertIsNone(entries_by_link(session)[1]["warning"])
        session.close()
        self.assertEqual(os.listdir(self.data), ["bin"])

    @unittest.skipUnless(NAMESPACES, NO_NAMESPACES)
    def test_full_disk_is_reported_and_downloads_go_on(self):
        # A history with a row, copied onto a small disk filled to leave room
        # for opening it but not for much writing.
        session = Session(self.box)
        self.download(session, "a")
        session.close()
        saved = os.path.join(self.box.root, "saved")
        shutil.copytree(self.data, saved)
        setup = (f'mount -t tmpfs -o size=512k tmpfs "$1"; cp -a "{saved}/." "$1/"; '
                 'avail=$(df -k --output=avail "$1" | tail -1); '
                 'dd if=/dev/zero of="$1/filler" bs=1k count=$((avail - 48)) 2>/dev/null')
        session = Session(self.box, command=in_namespace(self.data, setup))
        self.addCleanup(session.proc.kill)
        for link in ("b", "c", "d"):
            self.download(session, link)
        entries, history = entries_by_link(session)
        self.assertEqual(history["warning"], "Không ghi được lịch sử tải: database or disk is full")
        self.assertEqual(entries["a"]["state"], "done")
        session.close()

    def test_history_not_kept_writes_nothing(self):
        session = Session(self.box)
        self.addCleanup(session.proc.kill)
        self.download(session, "a")
        session.result("set_preference", {"name": "keep_history", "value": "false"})
        self.download(session, "b")
        entries, _ = entries_by_link(session)
        self.assertEqual(list(entries), ["a"])  # what was there stays until cleared
        self.assertEqual(session.result("clear_history", {"finished_only": False}), 1)
        session.close()
        session = Session(self.box)
        self.assertEqual(entries_by_link(session)[1]["total"], 0)
        session.close()


if __name__ == "__main__":
    unittest.main()

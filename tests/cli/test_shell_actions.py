"""open_file and reveal_in_folder against a fake default application and a
fake file manager on a private session bus, so the test sees what was asked."""
import os
import subprocess
import time
import unittest
import urllib.parse

from tovira_cli import Sandbox, TOVIRA_CLI, parse_output, run_calls

FAKE_FILE_MANAGER = os.environ.get("FAKE_FILE_MANAGER", "fake_file_manager")


def wait_for(path, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            time.sleep(0.1)
            return
        time.sleep(0.05)
    raise AssertionError(f"nothing arrived at {path}")


class ShellActions(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(keep_system_path=True)
        self.addCleanup(self.box.cleanup)
        for key in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            self.box.env.pop(key, None)
        self.opened = os.path.join(self.box.root, "opened.log")
        recorder = os.path.join(self.box.root, "record-open")
        with open(recorder, "w") as f:
            f.write('#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a" >> "%s"; done\n' % self.opened)
        os.chmod(recorder, 0o755)
        apps = os.path.join(self.box.data_home, "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "tovira-test-open.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\n"
                    f"Exec={recorder} %f\nMimeType=video/mp4;inode/directory;\n")
        os.makedirs(self.box.config_home)
        with open(os.path.join(self.box.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nvideo/mp4=tovira-test-open.desktop\n"
                    "inode/directory=tovira-test-open.desktop\n")
        self.box.env["XDG_DATA_DIRS"] = "/usr/local/share:/usr/share"
        self.folder = os.path.join(self.box.root, "Tải về & (x)")
        os.makedirs(self.folder)
        self.video = os.path.join(self.folder, "Bob's clip & ^%! (1).mp4")
        with open(self.video, "wb") as f:
            f.write(b"\0" * 64)

    def test_open_file_hands_the_exact_path_to_the_default_application(self):
        replies, _ = run_calls(self.box, [("open_file", {"path": self.video})])
        self.assertEqual(replies[0], {"id": 0, "ok": True, "result": None})
        wait_for(self.opened)
        with open(self.opened) as f:
            self.assertEqual(f.read().splitlines(), [self.video])

    def test_reveal_without_a_file_manager_opens_the_containing_folder(self):
        replies, _ = run_calls(self.box, [("reveal_in_folder", {"path": self.video})])
        self.assertEqual(replies[0]["result"], None)
        wait_for(self.opened)
        with open(self.opened) as f:
            self.assertEqual(f.read().splitlines(), [self.folder])

    def test_reveal_asks_the_file_manager_to_show_the_item(self):
        shown = os.path.join(self.box.root, "shown.log")
        calls = "\n".join([
            '{"id":1,"cmd":"reveal_in_folder","args":{"path":%s}}' % _json(self.video),
            '{"id":2,"cmd":"reveal_in_folder","args":{"path":%s}}' % _json(self.folder),
        ]) + "\n"
        script = (f'"{FAKE_FILE_MANAGER}" "{shown}" & fm=$!; '
                  f'for i in $(seq 200); do [ -e "{shown}.ready" ] && break; sleep 0.05; done; '
                  f'"{TOVIRA_CLI}"; status=$?; kill $fm; exit $status')
        proc = subprocess.run(["dbus-run-session", "--", "sh", "-c", script], input=calls.encode(),
                              capture_output=True, env=self.box.env, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        replies, _ = parse_output(proc.stdout)
        self.assertEqual((replies[1]["result"], replies[2]["result"]), (None, None))
        with open(shown) as f:
            uris = f.read().splitlines()
        self.assertEqual([urllib.parse.unquote(urllib.parse.urlparse(u).path) for u in uris],
                         [self.video, self.folder])
        self.assertFalse(os.path.exists(self.opened), "the fallback must not run when the file manager answered")


def _json(text):
    import json
    return json.dumps(text)


if __name__ == "__main__":
    unittest.main()

"""open_file and reveal_in_folder against a fake default application and a
fake file manager on a private session bus, so the test sees what was asked."""
import os
import unittest
import urllib.parse

from dbus_services import MockService, SessionBus
from tovira_cli import Sandbox, run_calls
from waiting import stays, wait_until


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

    def opened_paths(self):
        if not os.path.exists(self.opened):
            return []
        with open(self.opened) as f:
            return f.read().splitlines()

    def assert_opened_once(self, path):
        """The default application was given `path`, and nothing more comes."""
        wait_until(self.opened_paths, what="the default application is started")
        self.assertEqual(stays(lambda: self.opened_paths() == [path] and [path], 1), [path])

    def test_open_file_hands_the_exact_path_to_the_default_application(self):
        replies, _ = run_calls(self.box, [("open_file", {"path": self.video})])
        self.assertEqual(replies[0], {"id": 0, "ok": True, "result": None})
        self.assert_opened_once(self.video)

    def test_reveal_without_a_file_manager_opens_the_containing_folder(self):
        replies, _ = run_calls(self.box, [("reveal_in_folder", {"path": self.video})])
        self.assertEqual(replies[0]["result"], None)
        self.assert_opened_once(self.folder)

    def test_reveal_asks_the_file_manager_to_show_the_item(self):
        bus = SessionBus()
        self.addCleanup(bus.close)
        manager = MockService(bus, "file_manager", "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                              ready_method="ShowItems")
        self.addCleanup(manager.close)
        replies, _ = run_calls(self.box, [("reveal_in_folder", {"path": self.video}),
                                          ("reveal_in_folder", {"path": self.folder})],
                               extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        self.assertEqual((replies[0]["result"], replies[1]["result"]), (None, None))
        # Each call shows one item; its URI names the exact path.
        shown = manager.calls("ShowItems")
        self.assertEqual([len(uris) for uris, _ in shown], [1, 1])
        self.assertEqual([urllib.parse.unquote(urllib.parse.urlparse(uris[0]).path) for uris, _ in shown],
                         [self.video, self.folder])
        stays(lambda: not os.path.exists(self.opened), 1, what="the fallback does not run when the file manager answered")


if __name__ == "__main__":
    unittest.main()

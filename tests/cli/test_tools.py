"""Tool readiness through tovira-cli: where tools are looked for, and in what
order; the versions they report; where each comes from."""
import os
import shutil
import stat
import time
import unittest

from waiting import wait_until
from tovira_cli import Sandbox, run_calls


def make_executable(path, text="#!/bin/sh\nexit 0\n"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)
    return path


def debian_family():
    names = []
    try:
        with open("/etc/os-release") as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                if key in ("ID", "ID_LIKE"):
                    names += value.strip('"').split()
    except OSError:
        pass
    return "debian" in names or "ubuntu" in names


def process_alive(pid):
    """False once the process is gone or only a zombie is left of it."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class ToolReadiness(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.cleanup)

    def check(self):
        replies, events = run_calls(self.box, [("check_binaries", {})])
        self.assertEqual(events, [])
        self.assertTrue(replies[0]["ok"], replies[0])
        return replies[0]["result"]

    def test_fresh_account_has_nothing_and_gets_the_tools_folder(self):
        self.assertFalse(os.path.exists(self.box.tools_dir))
        result = self.check()
        self.assertEqual(list(result.items()), [
            ("ytdlp_ready", False), ("ytdlp_path", ""), ("ffmpeg_ready", False), ("ffmpeg_path", ""),
            ("ytdlp_version", None), ("ytdlp_source", ""), ("ffmpeg_source", ""),
            ("ffmpeg_install", result["ffmpeg_install"]),
            ("js_ready", False), ("js_name", ""), ("js_path", ""), ("js_version", ""), ("js_source", ""),
            ("tools_dir", self.box.tools_dir), ("ffprobe_ready", False), ("ffprobe_path", "")])
        self.assertTrue(os.path.isdir(self.box.tools_dir))
        if debian_family():  # the machines this is built and tested on
            self.assertEqual(result["ffmpeg_install"], "sudo apt install ffmpeg")

    def test_versions_and_sources(self):
        on_path = make_executable(os.path.join(self.box.bin, "yt-dlp"), "#!/bin/sh\necho 2023.03.04\n")
        make_executable(os.path.join(self.box.bin, "ffmpeg"))
        make_executable(os.path.join(self.box.bin, "ffprobe"))
        result = self.check()
        self.assertEqual((result["ytdlp_path"], result["ytdlp_version"], result["ytdlp_source"]),
                         (on_path, "2023.03.04", "path"))
        self.assertEqual((result["ffmpeg_source"], result["ffmpeg_install"]), ("path", None))

        # A newer one in the tools folder takes precedence; the one on PATH stays.
        in_tools = make_executable(os.path.join(self.box.tools_dir, "yt-dlp"), "#!/bin/sh\necho 2025.11.12\n")
        result = self.check()
        self.assertEqual((result["ytdlp_path"], result["ytdlp_version"], result["ytdlp_source"]),
                         (in_tools, "2025.11.12", "tools_dir"))
        self.assertTrue(os.path.exists(on_path))

    def test_a_version_that_cannot_be_had_is_null(self):
        cases = [
            ("fails", "#!/bin/sh\necho 2025.06.30\nexit 2\n"),
            ("says something else", "#!/bin/sh\necho 'Usage: yt-dlp [OPTIONS] URL'\n"),
            ("says nothing", "#!/bin/sh\nexit 0\n"),
            ("not a program", None),
        ]
        for name, text in cases:
            with self.subTest(name):
                path = os.path.join(self.box.tools_dir, "yt-dlp")
                if text is None:
                    os.makedirs(self.box.tools_dir, exist_ok=True)
                    with open(path, "w") as f:
                        f.write("not a program")
                    os.chmod(path, 0o644)
                else:
                    make_executable(path, text)
                result = self.check()
                self.assertEqual((result["ytdlp_ready"], result["ytdlp_version"]), (True, None))

    def test_a_version_query_that_hangs_is_given_up_and_killed_with_what_it_started(self):
        pids = os.path.join(self.box.root, "pids")
        make_executable(os.path.join(self.box.tools_dir, "yt-dlp"),
                        f"#!/bin/sh\n/bin/sleep 300 &\necho $$ $! > {pids}\nwait\n")
        started = time.monotonic()
        result = self.check()
        waited = time.monotonic() - started
        self.assertEqual((result["ytdlp_ready"], result["ytdlp_version"]), (True, None))
        self.assertLess(waited, 60, "the query must end at its limit")
        # The group is sent SIGKILL, but the sleep is nobody's child here and
        # dies when the kernel next runs it, which on a busy machine can be
        # after the answer; left alone it would sleep for minutes.
        with open(pids) as f:
            for pid in f.read().split():
                with self.subTest(pid=pid):
                    wait_until(lambda: not process_alive(int(pid)), what=f"process {pid} has ended")

    def test_tools_folder_wins_over_path_and_path_is_searched_in_order(self):
        first = os.path.join(self.box.root, "first")
        second = os.path.join(self.box.root, "second")
        make_executable(os.path.join(second, "yt-dlp"))
        make_executable(os.path.join(second, "ffmpeg"))
        # Not executable, and a folder: neither counts on the search path.
        os.makedirs(first)
        with open(os.path.join(first, "yt-dlp"), "w") as f:
            f.write("not a program")
        os.makedirs(os.path.join(first, "ffmpeg"))
        self.box.env["PATH"] = os.pathsep.join([first, second])
        result = self.check()
        self.assertEqual(result["ytdlp_path"], os.path.join(second, "yt-dlp"))
        self.assertEqual(result["ffmpeg_path"], os.path.join(second, "ffmpeg"))

        in_tools = make_executable(os.path.join(self.box.tools_dir, "ffmpeg"))
        result = self.check()
        self.assertEqual((result["ffmpeg_ready"], result["ffmpeg_path"]), (True, in_tools))
        self.assertEqual(result["ytdlp_path"], os.path.join(second, "yt-dlp"))

    def test_ffprobe_is_the_one_the_studio_would_use(self):
        # Where each is, and which ffprobe is reported (None: not found, and
        # then the install command is offered although ffmpeg is there).
        tools, path, elsewhere = self.box.tools_dir, self.box.bin, os.path.join(self.box.root, "opt")
        cases = [
            ("ffmpeg alone in the tools folder", {"ffmpeg": tools}, None),
            ("both in the tools folder", {"ffmpeg": tools, "ffprobe": tools}, tools),
            ("ffmpeg in the tools folder, ffprobe on PATH", {"ffmpeg": tools, "ffprobe": path}, path),
            ("ffprobe beside ffmpeg wins over the tools folder", {"ffmpeg": path, "ffprobe": path}, path),
            ("ffprobe beside the program ffmpeg links to", {"ffmpeg": "link", "ffprobe": elsewhere}, elsewhere),
            ("ffprobe without ffmpeg", {"ffprobe": path}, path),
        ]
        for name, places, found in cases:
            with self.subTest(name):
                for folder in (tools, path, elsewhere):
                    shutil.rmtree(folder, ignore_errors=True)
                    os.makedirs(folder)
                if "ffprobe beside ffmpeg" in name:
                    make_executable(os.path.join(tools, "ffprobe"))
                for tool, folder in places.items():
                    if folder == "link":
                        os.symlink(make_executable(os.path.join(elsewhere, "ffmpeg")), os.path.join(tools, "ffmpeg"))
                    else:
                        make_executable(os.path.join(folder, tool))
                result = self.check()
                self.assertEqual(result["ffmpeg_ready"], "ffmpeg" in places)
                self.assertEqual((result["ffprobe_ready"], result["ffprobe_path"]),
                                 (found is not None, os.path.join(found, "ffprobe") if found else ""))
                self.assertEqual(result["ffmpeg_install"] is None, "ffmpeg" in places and found is not None)
                self.assertEqual(list(result)[-3:], ["tools_dir", "ffprobe_ready", "ffprobe_path"])

    def test_anything_named_like_the_tool_in_the_tools_folder_counts(self):
        os.makedirs(os.path.join(self.box.tools_dir, "ffmpeg"))
        plain = os.path.join(self.box.tools_dir, "yt-dlp")
        with open(plain, "w") as f:
            f.write("not yet executable")
        result = self.check()
        self.assertEqual(result["ffmpeg_path"], os.path.join(self.box.tools_dir, "ffmpeg"))
        self.assertEqual(result["ytdlp_path"], plain)
        self.assertTrue(result["ytdlp_ready"] and result["ffmpeg_ready"])

    def test_dangling_link_in_tools_folder_falls_through_to_path(self):
        os.makedirs(self.box.tools_dir)
        os.symlink("/nonexistent/ffmpeg", os.path.join(self.box.tools_dir, "ffmpeg"))
        on_path = make_executable(os.path.join(self.box.bin, "ffmpeg"))
        self.assertEqual(self.check()["ffmpeg_path"], on_path)

    def test_without_xdg_data_home_the_home_folder_is_used(self):
        del self.box.env["XDG_DATA_HOME"]
        self.check()
        self.assertTrue(os.path.isdir(os.path.join(self.box.home, ".local", "share", "Tovira", "bin")))


if __name__ == "__main__":
    unittest.main()

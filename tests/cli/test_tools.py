"""Tool readiness through tovira-cli: where tools are looked for, and in what order."""
import os
import stat
import unittest

from tovira_cli import Sandbox, run_calls


def make_executable(path, text="#!/bin/sh\nexit 0\n"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)
    return path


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
        self.assertEqual(list(result.items()), [("ytdlp_ready", False), ("ytdlp_path", ""),
                                                ("ffmpeg_ready", False), ("ffmpeg_path", "")])
        self.assertTrue(os.path.isdir(self.box.tools_dir))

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

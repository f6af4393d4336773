"""The download folder and the listing of its media files, through tovira-cli."""
import os
import time
import unittest

from tovira_cli import Sandbox, run_calls


def write(path, size=0, age_seconds=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"x" * size)
    if age_seconds is not None:
        t = time.time() - age_seconds
        os.utime(path, (t, t))
    return path


def call(box, cmd, args=None, **kw):
    replies, _ = run_calls(box, [(cmd, args or {})], **kw)
    return replies[0]


class DownloadFolder(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.cleanup)

    def test_default_is_created_under_downloads(self):
        reply = call(self.box, "get_download_dir")
        self.assertEqual(reply, {"id": 0, "ok": True, "result": self.box.download_dir})
        self.assertTrue(os.path.isdir(self.box.download_dir))

    def test_user_dirs_setting_is_followed(self):
        os.makedirs(self.box.config_home)
        with open(os.path.join(self.box.config_home, "user-dirs.dirs"), "w") as f:
            f.write('# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR="$HOME/Tải về"\n')
        expected = os.path.join(self.box.home, "Tải về", "Tovira")
        self.assertEqual(call(self.box, "get_download_dir")["result"], expected)
        write(os.path.join(expected, "a.mp4"), 3)
        self.assertEqual([f["path"] for f in call(self.box, "get_downloads_list")["result"]],
                         [os.path.join(expected, "a.mp4")])

    def test_relative_folder_is_listed_from_the_current_folder_and_kept_as_given(self):
        work = os.path.join(self.box.root, "cwd")
        write(os.path.join(work, "rel", "x.mp3"), 1)
        reply = call(self.box, "get_downloads_list", {"downloadDir": "rel"}, cwd=work)
        self.assertEqual([f["path"] for f in reply["result"]], ["rel/x.mp3"])


class Listing(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.cleanup)
        d = self.folder = os.path.join(self.box.root, "media")
        write(os.path.join(d, "Clip.MP4"), 1536, age_seconds=2 * 3600 + 5)
        write(os.path.join(d, "notes.txt"), 10)
        write(os.path.join(d, "song.mp3"), 512)
        write(os.path.join(d, ".mp4"), 10)
        write(os.path.join(d, "noext"), 10)
        write(os.path.join(d, "a.avi"), 10)
        write(os.path.join(d, "b.WEBM"), 5767168, age_seconds=-3600)
        os.makedirs(os.path.join(d, "old.mkv", "inner.mp4"))
        write(os.path.join(d, "old.mkv", "deep.mp4"), 1)
        os.symlink("song.mp3", os.path.join(d, "link.wav"))  # listed, with the link's own size
        os.symlink("missing.mp4", os.path.join(d, "dangling.mp4"))
        os.symlink("old.mkv", os.path.join(d, "dirlink.mov"))
        write(os.path.join(d, "Zed \u00e9 'q\" <b>.flv"), 2)

    def test_media_files_sorted_descending_with_their_fields(self):
        files = call(self.box, "get_downloads_list", {"downloadDir": self.folder})["result"]
        self.assertEqual([f["name"] for f in files],
                         ["song.mp3", "link.wav", "b.WEBM", "Zed \u00e9 'q\" <b>.flv", "Clip.MP4"])
        by_name = {f["name"]: f for f in files}
        self.assertEqual(list(by_name["Clip.MP4"].keys()),
                         ["name", "path", "size_bytes", "size_formatted", "modified", "ext", "modified_ms", "kind"])
        self.assertEqual(by_name["Clip.MP4"], {
            "name": "Clip.MP4", "path": self.folder + "/Clip.MP4", "size_bytes": 1536,
            "size_formatted": "2 KB", "modified": "2 giờ trước", "ext": "mp4",
            "modified_ms": os.stat(os.path.join(self.folder, "Clip.MP4")).st_mtime_ns // 1_000_000, "kind": "video"})
        self.assertEqual({name: f["kind"] for name, f in by_name.items()},
                         {"song.mp3": "audio", "link.wav": "audio", "b.WEBM": "video",
                          "Zed \u00e9 'q\" <b>.flv": "video", "Clip.MP4": "video"})
        # A link's own time, as for its size; the page sorts by these.
        self.assertEqual(by_name["link.wav"]["modified_ms"],
                         os.lstat(os.path.join(self.folder, "link.wav")).st_mtime_ns // 1_000_000)
        self.assertGreater(by_name["b.WEBM"]["modified_ms"], by_name["song.mp3"]["modified_ms"])
        self.assertEqual((by_name["b.WEBM"]["ext"], by_name["b.WEBM"]["size_formatted"],
                          by_name["b.WEBM"]["modified"]), ("webm", "5.5 MB", "Gần đây"))
        self.assertEqual(by_name["song.mp3"]["modified"], "Vừa xong")
        self.assertEqual(by_name["link.wav"]["size_bytes"], len("song.mp3"))

    def test_trailing_slash_is_not_doubled(self):
        files = call(self.box, "get_downloads_list", {"downloadDir": self.folder + "/"})["result"]
        self.assertEqual(files[0]["path"], self.folder + "/song.mp3")

    def test_absent_null_and_empty_folder_mean_the_download_folder(self):
        write(os.path.join(self.box.download_dir, "x.mkv"), 7)
        expected = [os.path.join(self.box.download_dir, "x.mkv")]
        for args in ({}, {"downloadDir": None}, {"downloadDir": ""}, {"downloadDir": None, "foo": 1}):
            reply = call(self.box, "get_downloads_list", args)
            self.assertEqual([f["path"] for f in reply["result"]], expected, args)
        reply = call(self.box, "get_downloads_list", {"downloadDir": 5})
        self.assertEqual(reply["error"], "invalid args `downloadDir` for command `get_downloads_list`: "
                                         "type must be string, but is number")
        self.assertEqual(reply["code"], "bad_argument")

    def test_missing_or_unreadable_folder_lists_nothing_and_creates_nothing(self):
        reply = call(self.box, "get_downloads_list")
        self.assertEqual(reply["result"], [])
        self.assertFalse(os.path.exists(self.box.download_dir))
        self.assertEqual(call(self.box, "get_downloads_list",
                              {"downloadDir": os.path.join(self.folder, "song.mp3")})["result"], [])

    def test_names_that_are_not_utf8_are_shown_with_replacement(self):
        raw = os.path.join(os.fsencode(self.folder), b"bad\xff.mp4")
        with open(raw, "wb") as f:
            f.write(b"1")
        with open(os.path.join(os.fsencode(self.folder), b"ext.mp\xff"), "wb") as f:
            f.write(b"1")
        names = [f["name"] for f in call(self.box, "get_downloads_list", {"downloadDir": self.folder})["result"]]
        self.assertIn("bad\ufffd.mp4", names)
        self.assertEqual(len(names), 6)


if __name__ == "__main__":
    unittest.main()

"""The page's remembered choices through tovira-cli: kept across runs in the
configuration folder, one choice changed without losing the others, and
the user's file never lost: a file that cannot be used is kept aside and
reported, values of any type kept, a link kept a link, nothing read that
could stall or flood the reader."""
import json
import os
import shutil
import stat
import unittest

from tovira_cli import Sandbox, run_calls


class Preferences(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.cleanup)
        self.folder = os.path.join(self.box.config_home, "Tovira")
        self.file = os.path.join(self.folder, "preferences.json")

    def calls(self, *calls, timeout=120):
        replies, _ = run_calls(self.box, list(calls), timeout=timeout)
        return [replies[i] for i in range(len(calls))]

    def test_choices_last_across_runs_and_one_save_keeps_the_others(self):
        [fresh] = self.calls(("get_preferences", {}))
        self.assertEqual(fresh["result"], {})
        self.assertFalse(os.path.exists(self.box.config_home), "reading creates nothing")

        saved = self.calls(("set_preference", {"name": "librarySort", "value": "newest"}),
                           ("set_preference", {"name": "other", "value": "x \"y\" ư"}))
        self.assertEqual([r["result"] for r in saved], [None, None])
        # A later run sees both, and changing one keeps the other.
        later = self.calls(("get_preferences", {}), ("set_preference", {"name": "librarySort", "value": "name"}),
                           ("get_preferences", {}))
        self.assertEqual(later[0]["result"], {"librarySort": "newest", "other": "x \"y\" ư"})
        self.assertEqual(later[2]["result"], {"librarySort": "name", "other": "x \"y\" ư"})
        self.assertEqual(os.listdir(self.folder), ["preferences.json"], "no temporary file is left behind")
        with open(self.file, encoding="utf-8") as f:
            self.assertEqual(json.load(f), {"librarySort": "name", "other": "x \"y\" ư"})

    def aside(self):
        """The names in the folder that a file moved aside has."""
        return sorted(n for n in os.listdir(self.folder) if n.startswith("preferences.json.bad-"))

    def test_a_file_that_cannot_be_used_is_kept_aside_and_reported_once(self):
        # (what is at preferences.json, what the report says, whether it is kept aside)
        big = '{"x": "' + "a" * (1 << 20) + '"}'
        cases = [
            ("trailing comma", '{"librarySort": "newest", "other": "x",}', "không phải là một đối tượng JSON hợp lệ"),
            ("not an object", "[1, 2]", "không phải là một đối tượng JSON hợp lệ"),
            ("cut short", '{"librarySort": "new', "không phải là một đối tượng JSON hợp lệ"),
            ("nested too deep", "[" * 100000, "không phải là một đối tượng JSON hợp lệ"),
            ("over 1 MiB", big, "lớn hơn 1 MiB"),
            ("a FIFO", "fifo", "không phải là một tệp thường"),
            ("a link to /dev/zero", "/dev/zero", "không phải là một tệp thường"),
            ("empty", "", None),
        ]
        for name, content, report in cases:
            with self.subTest(name):
                shutil.rmtree(self.folder, ignore_errors=True)
                os.makedirs(self.folder)
                if content == "fifo":
                    os.mkfifo(self.file)
                elif content == "/dev/zero":
                    os.symlink(content, self.file)
                else:
                    with open(self.file, "w") as f:
                        f.write(content)
                # A FIFO or a device must not stall the reader: the harness's limit fails the test.
                first, again, saved, after = self.calls(
                    ("get_preferences", {}), ("get_preferences", {}),
                    ("set_preference", {"name": "librarySort", "value": "name"}), ("get_preferences", {}),
                    timeout=60)
                self.assertEqual((saved["result"], after["result"]), (None, {"librarySort": "name"}))
                self.assertEqual(again["result"], {})
                if report is None:
                    self.assertEqual((first["result"], self.aside()), ({}, []))
                    continue
                [aside] = self.aside()
                self.assertFalse(first["ok"])
                self.assertEqual(first["error"], f"Tệp cài đặt {self.file} {report} nên đã được cất sang {aside}; "
                                                 "Tovira dùng cài đặt mặc định.")
                kept = os.path.join(self.folder, aside)
                if content == "fifo":
                    self.assertTrue(stat.S_ISFIFO(os.lstat(kept).st_mode))
                elif content == "/dev/zero":
                    self.assertEqual(os.readlink(kept), "/dev/zero")
                else:
                    with open(kept) as f:
                        self.assertEqual(f.read(), content, "the user's file is kept as it was")

    def test_values_of_any_type_and_unknown_keys_are_kept(self):
        os.makedirs(self.folder)
        stored = {"librarySort": "newest", "n": 5, "f": 1.5, "b": False, "z": None, "o": {"a": [1, True, "ư"]}}
        with open(self.file, "w") as f:
            json.dump(stored, f)
        read, _, after = self.calls(("get_preferences", {}),
                                    ("set_preference", {"name": "librarySort", "value": "name"}),
                                    ("get_preferences", {}))
        self.assertEqual(read["result"], stored)
        self.assertEqual(after["result"], {**stored, "librarySort": "name"})
        with open(self.file) as f:
            self.assertEqual(json.load(f), {**stored, "librarySort": "name"})

    def test_a_link_into_a_dotfiles_folder_stays_a_link(self):
        dotfiles = os.path.join(self.box.root, "dotfiles", "tovira")
        os.makedirs(dotfiles)
        os.makedirs(self.folder)
        target = os.path.join(dotfiles, "preferences.json")
        with open(target, "w") as f:
            json.dump({"librarySort": "newest", "keep": [1]}, f)
        os.chmod(target, 0o644)
        # A relative link, as dotfiles managers make them.
        os.symlink(os.path.relpath(target, self.folder), self.file)
        read, saved = self.calls(("get_preferences", {}), ("set_preference", {"name": "librarySort", "value": "name"}))
        self.assertEqual((read["result"], saved["result"]), ({"librarySort": "newest", "keep": [1]}, None))
        self.assertTrue(os.path.islink(self.file))
        self.assertEqual(os.path.realpath(self.file), target)
        with open(target) as f:
            self.assertEqual(json.load(f), {"librarySort": "name", "keep": [1]})
        self.assertEqual(os.stat(target).st_mode & 0o777, 0o644, "the user's file keeps its permissions")
        self.assertEqual(os.listdir(dotfiles), ["preferences.json"])
        self.assertEqual(os.listdir(self.folder), ["preferences.json"])

    @unittest.skipIf(os.geteuid() == 0, "root reads any file")
    def test_a_file_that_cannot_be_read_is_never_overwritten(self):
        os.makedirs(self.folder)
        with open(self.file, "w") as f:
            f.write('{"librarySort": "newest"}')
        os.chmod(self.file, 0)
        read, saved = self.calls(("get_preferences", {}), ("set_preference", {"name": "librarySort", "value": "name"}))
        for reply in (read, saved):
            self.assertFalse(reply["ok"])
            self.assertRegex(reply["error"], r"^Không đọc được tệp cài đặt .*preferences\.json: .*\(os error 13\)$")
        os.chmod(self.file, 0o600)
        with open(self.file) as f:
            self.assertEqual(f.read(), '{"librarySort": "newest"}')
        self.assertEqual(self.aside(), [])

    def test_a_folder_that_cannot_be_written_fails_the_save_with_the_systems_text(self):
        os.makedirs(self.box.config_home)
        with open(os.path.join(self.box.config_home, "Tovira"), "w") as f:
            f.write("a file where the folder would go")
        saved, read = self.calls(("set_preference", {"name": "librarySort", "value": "name"}),
                                 ("get_preferences", {}))
        self.assertFalse(saved["ok"])
        self.assertRegex(saved["error"], r"\(os error \d+\)$")
        self.assertEqual(saved["code"], "preferences_failed")
        self.assertEqual(read["result"], {})

    def test_arguments_are_checked(self):
        replies = self.calls(("set_preference", {"name": "librarySort"}),
                             ("set_preference", {"name": 1, "value": "name"}),
                             ("set_preference", {"name": "librarySort", "value": None}))
        self.assertEqual([r["error"] for r in replies], [
            "invalid args `value` for command `set_preference`: command set_preference missing required key value",
            "invalid args `name` for command `set_preference`: type must be string, but is number",
            "invalid args `value` for command `set_preference`: type must be string, but is null",
        ])
        self.assertEqual([r["code"] for r in replies], ["bad_argument"] * 3)
        self.assertFalse(os.path.exists(self.file))


if __name__ == "__main__":
    unittest.main()

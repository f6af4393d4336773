"""The page's remembered choices through tovira-cli: kept across runs in the
configuration folder, one choice changed without losing the others, and a
damaged or unwritable file handled."""
import json
import os
import unittest

from tovira_cli import Sandbox, run_calls


class Preferences(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.cleanup)
        self.folder = os.path.join(self.box.config_home, "Tovira")
        self.file = os.path.join(self.folder, "preferences.json")

    def calls(self, *calls):
        replies, _ = run_calls(self.box, list(calls))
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

    def test_a_damaged_file_reads_as_no_choices_and_is_replaced_by_the_next_save(self):
        os.makedirs(self.folder)
        for damaged, kept in (('{"librarySort": "newest", "n": 5, "o": {"a": 1}}', {"librarySort": "newest"}),
                              ("[1, 2]", {}), ('{"librarySort": "new', {}), ("", {})):
            with self.subTest(damaged):
                with open(self.file, "w") as f:
                    f.write(damaged)
                read, _, after = self.calls(("get_preferences", {}),
                                            ("set_preference", {"name": "librarySort", "value": "name"}),
                                            ("get_preferences", {}))
                self.assertEqual(read["result"], kept)
                self.assertEqual(after["result"], {**kept, "librarySort": "name"})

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

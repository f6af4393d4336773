"""Whatever arrives on standard input gets an answer, never a crash or a hang."""
import json
import os
import subprocess
import unittest

from tovira_cli import Sandbox, TOVIRA_CLI, parse_output, run_calls


class BadInput(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.cleanup)

    def raw(self, data, timeout=60):
        proc = subprocess.run([TOVIRA_CLI], input=data, capture_output=True, env=self.box.env, timeout=timeout)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return [json.loads(line) for line in proc.stdout.decode().splitlines()]

    def test_every_line_is_answered_in_turn(self):
        deep = "[" * 100000 + "]" * 100000
        lines = [
            b"not json",
            b"[1,2,3]",
            b'{"id":1}',
            b'{"id":2,"cmd":5}',
            b'{"id":3,"cmd":"check_binaries","args":[1]}',
            ('{"id":4,"cmd":"check_binaries","args":{"x":%s}}' % deep).encode(),
            b'{"id":5,"cmd":"get_download_dir","args":{"p":"\xff\xfe"}}',
            b'{"id":6,"cmd":"check_binaries"}\r',
            b"",
            b'{"id":7,"cmd":"get_download_dir","args":{"x":1e999}}',
            b'{"id":{"nested":[1,"two"]},"cmd":"nope"}',
        ]
        out = self.raw(b"\n".join(lines))  # the last line has no line end
        self.assertEqual(len(out), 10)
        for msg in out[:7] + [out[8]]:
            self.assertEqual((msg["id"], msg["ok"]), (None, False), msg)
            self.assertIsInstance(msg["error"], str)
            self.assertEqual(msg["code"], "bad_call", msg)
        self.assertTrue(out[7]["ok"])
        self.assertEqual(out[7]["id"], 6)
        self.assertEqual(out[9], {"id": {"nested": [1, "two"]}, "ok": False, "error": "Command nope not found",
                                  "code": "unknown_command"})

    def test_wrong_types_null_missing_and_extra_keys(self):
        cases = [
            ({"path": 1}, "invalid args `path` for command `open_file`: type must be string, but is number"),
            ({"path": None}, "invalid args `path` for command `open_file`: type must be string, but is null"),
            ({"path": ["a"]}, "invalid args `path` for command `open_file`: type must be string, but is array"),
            ({"path": {"a": 1}}, "invalid args `path` for command `open_file`: type must be string, but is object"),
            ({"Path": "x"}, "invalid args `path` for command `open_file`: command open_file missing required key path"),
        ]
        replies, events = run_calls(self.box, [("open_file", args) for args, _ in cases])
        self.assertEqual(events, [])
        for i, (_, error) in enumerate(cases):
            self.assertEqual(replies[i], {"id": i, "ok": False, "error": error, "code": "bad_argument"})
        replies, _ = run_calls(self.box, [("check_binaries", {"extra": [1, {"k": None}]})])
        self.assertTrue(replies[0]["ok"])

    def test_nul_in_a_path_is_refused_before_anything_is_opened(self):
        target = os.path.join(self.box.root, "a")
        replies, _ = run_calls(self.box, [("open_file", {"path": target + "\u0000b"}),
                                          ("reveal_in_folder", {"path": target + "\u0000"}),
                                          ("get_downloads_list", {"downloadDir": self.box.root + "\u0000x"})])
        self.assertEqual((replies[0]["error"], replies[0]["code"]), ("Invalid argument (os error 22)", "open_failed"))
        self.assertEqual((replies[1]["error"], replies[1]["code"]), ("Invalid argument (os error 22)", "reveal_failed"))
        self.assertEqual(replies[2]["result"], [])

    def test_huge_arguments_are_handled(self):
        big = "d" * (16 * 1024 * 1024)
        replies, _ = run_calls(self.box, [("get_downloads_list", {"downloadDir": big}),
                                          ("check_binaries", {"pad": ["x" * 1000] * 5000})], timeout=120)
        self.assertEqual(replies[0]["result"], [])
        self.assertTrue(replies[1]["ok"])

    def test_output_is_one_compact_line_per_message_even_with_newlines_in_text(self):
        replies, _ = run_calls(self.box, [("no\nsuch", {}), ("get_downloads_list", {"downloadDir": "a\nb"})])
        self.assertEqual(replies[0]["error"], "Command no\nsuch not found")
        self.assertEqual(replies[1]["result"], [])


if __name__ == "__main__":
    unittest.main()

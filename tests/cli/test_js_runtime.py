"""The JavaScript runtime that check_binaries reports and that every download
job names to yt-dlp, with stand-in programs that print a version."""
import os
import unittest

from tovira_cli import Sandbox, run_calls


def stand_in(path, version_line, record=None):
    """A program that prints `version_line` for --version; otherwise, with
    `record`, writes its arguments there one per line."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    text = f"#!/bin/sh\nif [ \"$1\" = --version ]; then echo '{version_line}'; exit 0; fi\n"
    if record:
        text += f"printf '%s\\n' \"$@\" > '{record}'\n"
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)
    return path


class JsRuntime(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.addCleanup(self.box.cleanup)
        self.args_file = os.path.join(self.box.root, "yt-dlp.args")
        self.path_deno = os.path.join(self.box.bin, "deno")
        self.tools_deno = os.path.join(self.box.tools_dir, "deno")
        self.node = os.path.join(self.box.bin, "node")

    def ytdlp(self, version):
        stand_in(os.path.join(self.box.tools_dir, "yt-dlp"), version, record=self.args_file)

    def run_job(self):
        """check_binaries, then one download; the runtime arguments that the
        job gave yt-dlp and what the check reported."""
        replies, events = run_calls(self.box, [
            ("check_binaries", {}),
            ("start_download", {"url": "https://example.com/v", "quality": "best", "downloadDir": None}),
        ])
        self.assertTrue(replies[1]["ok"], replies[1])
        self.assertEqual([e["event"] for e in events][-1], "download_completed")
        with open(self.args_file) as f:
            args = f.read().splitlines()
        runtime = []
        if "--js-runtimes" in args:
            at = args.index("--js-runtimes")
            runtime = args[at:at + 2]
        # The link stays last, after "--".
        self.assertEqual(args[-2:], ["--", "https://example.com/v"])
        check = replies[0]["result"]
        return runtime, (check["js_ready"], check["js_name"], check["js_version"], check["js_path"],
                         check["js_source"])

    def test_the_runtime_each_job_is_given(self):
        cases = [
            ("deno in the tools folder",
             {"tools_deno": "deno 2.4.1 (stable, release, x86_64-unknown-linux-gnu)", "node": "v22.3.0"},
             "deno", "2.4.1", "tools_deno", "tools_dir"),
            ("deno on PATH", {"path_deno": "deno 2.3.0 (stable)"}, "deno", "2.3.0", "path_deno", "path"),
            ("node 22 on PATH", {"node": "v22.0.0"}, "node", "22.0.0", "node", "path"),
            ("deno too old, node new enough", {"path_deno": "deno 2.2.12 (stable)", "node": "v24.1.0"},
             "node", "24.1.0", "node", "path"),
            ("an old deno in the tools folder gives way to PATH",
             {"tools_deno": "deno 1.46.3 (stable)", "path_deno": "deno 2.5.0 (stable)"},
             "deno", "2.5.0", "path_deno", "path"),
            ("node 20 on PATH", {"node": "v20.19.2"}, None, None, None, None),
            ("a runtime that does not say its version", {"tools_deno": "", "node": "node"},
             None, None, None, None),
            ("none", {}, None, None, None, None),
        ]
        for name, programs, runtime, version, where, source in cases:
            with self.subTest(name):
                for attribute in ("tools_deno", "path_deno", "node"):
                    path = getattr(self, attribute)
                    if os.path.exists(path):
                        os.remove(path)
                    if attribute in programs:
                        stand_in(path, programs[attribute])
                self.ytdlp("2025.11.12")
                args, check = self.run_job()
                if runtime is None:
                    self.assertEqual(args, [])
                    self.assertEqual(check, (False, "", "", "", ""))
                else:
                    path = getattr(self, where)
                    self.assertEqual(args, ["--js-runtimes", f"{runtime}:{path}"])
                    self.assertEqual(check, (True, runtime, version, path, source))

    def test_a_yt_dlp_older_than_the_option_is_not_given_it(self):
        stand_in(self.tools_deno, "deno 2.4.1 (stable)")
        for version, given in [("2025.10.22", False), ("2025.11.12", True), ("2026.01.05.011502", True),
                               ("not a version", False)]:
            with self.subTest(version):
                self.ytdlp(version)
                args, check = self.run_job()
                self.assertTrue(check[0])
                self.assertEqual(args, ["--js-runtimes", f"deno:{self.tools_deno}"] if given else [])


if __name__ == "__main__":
    unittest.main()

"""The page's tests answer its commands from a fake bridge, with the canned
answers in tests/support/bridge-answers/<command>.json. Each of them is
checked here against what tovira-cli answers in the situation the answers
describe (every engine ready, an empty download folder, nothing
remembered): the same keys in the same order and the same types; a path
stands for any absolute path, every other value must be the same. So the
page is never tested against answers the program does not give."""
import json
import os
import shutil
import unittest

from release_site import ReleaseSite, namespaces_work
from tovira_cli import Sandbox, run_calls

ANSWERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "bridge-answers")
YTDLP_VERSION = "2025.11.12"
DENO_VERSION_LINE = "deno 2.4.1 (stable, release, x86_64-unknown-linux-gnu)"


def stand_in(path, version_line):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\necho '{version_line}'\n")
    os.chmod(path, 0o755)


def differences(canned, real, where="answer"):
    """How `real` departs from the shape of `canned`, as a list of texts."""
    if isinstance(canned, str) and canned.startswith("/"):
        ok = isinstance(real, str) and os.path.isabs(real)
        return [] if ok else [f"{where}: a path was expected, the program gave {real!r}"]
    if type(canned) is not type(real):
        return [f"{where}: {type(canned).__name__} {canned!r} here, {type(real).__name__} {real!r} from the program"]
    if isinstance(canned, dict):
        if list(canned) != list(real):
            return [f"{where}: keys {list(canned)} here, {list(real)} from the program"]
        return [d for key in canned for d in differences(canned[key], real[key], f"{where}.{key}")]
    if isinstance(canned, list):
        if len(canned) != len(real):
            return [f"{where}: {len(canned)} items here, {len(real)} from the program"]
        return [d for i, (c, r) in enumerate(zip(canned, real)) for d in differences(c, r, f"{where}[{i}]")]
    return [] if canned == real else [f"{where}: {canned!r} here, {real!r} from the program"]


class BridgeAnswersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.answers = {}
        for name in sorted(os.listdir(ANSWERS)):
            if name.endswith(".json"):
                with open(os.path.join(ANSWERS, name)) as f:
                    cls.answers[name[:-len(".json")]] = json.load(f)

    def ready_machine(self):
        """An account with every engine ready: yt-dlp and deno in the tools
        folder, ffmpeg on PATH; an empty download folder."""
        box = Sandbox()
        self.addCleanup(box.cleanup)
        stand_in(os.path.join(box.tools_dir, "yt-dlp"), YTDLP_VERSION)
        stand_in(os.path.join(box.tools_dir, "deno"), DENO_VERSION_LINE)
        box.link_tool("ffmpeg", shutil.which("ffmpeg"))
        os.makedirs(box.download_dir)
        return box

    def answer_of(self, name, box, **options):
        replies, _ = run_calls(box, [(name, {})], **options)
        self.assertTrue(replies[0]["ok"], replies[0])
        return replies[0]["result"]

    def fetched(self, command, routes):
        """The answer of a fetch that succeeds, from the local release site."""
        if not (namespaces_work() and shutil.which("openssl")):
            self.skipTest("needs openssl and a user and mount namespace (unshare -rm)")
        site = ReleaseSite()
        self.addCleanup(site.close)
        site.publish(routes(site))
        box = Sandbox()
        self.addCleanup(box.cleanup)
        return self.answer_of(command, box, extra_env=site.env, command=site.command())

    def real_answer(self, command):
        program = f"#!/bin/sh\necho '{DENO_VERSION_LINE}'\n".encode()
        asks = {
            "check_binaries": lambda: self.answer_of(command, self.ready_machine()),
            "get_download_dir": lambda: self.answer_of(command, self.ready_machine()),
            "get_downloads_list": lambda: self.answer_of(command, self.ready_machine()),
            "get_preferences": lambda: self.answer_of(command, self.ready_machine()),
            "download_ytdlp": lambda: self.fetched(command, lambda site: site.ytdlp_routes(program)),
            "download_deno": lambda: self.fetched(command, lambda site: site.deno_routes(program)),
        }
        if command not in asks:
            self.fail(f"{command}.json has no way here to ask the program for its answer: add one")
        return asks[command]()

    def test_every_canned_answer_is_shaped_as_the_programs(self):
        self.assertIn("check_binaries", self.answers)
        for command, canned in self.answers.items():
            with self.subTest(command=command):
                self.assertEqual(differences(canned, self.real_answer(command)), [])

    def test_a_drifted_answer_is_caught(self):
        # The comparison itself: a renamed key, a reordered key, a changed
        # type and a changed value are each told apart from a path.
        canned = {"ready": True, "path": "/t/x", "source": "tools_dir", "list": []}
        self.assertEqual(differences(canned, {"ready": True, "path": "/home/u/x", "source": "tools_dir", "list": []}),
                         [])
        drifted = [
            {"ready": True, "file": "/t/x", "source": "tools_dir", "list": []},
            {"path": "/t/x", "ready": True, "source": "tools_dir", "list": []},
            {"ready": "yes", "path": "/t/x", "source": "tools_dir", "list": []},
            {"ready": True, "path": None, "source": "tools_dir", "list": []},
            {"ready": True, "path": "/t/x", "source": "path", "list": []},
            {"ready": True, "path": "/t/x", "source": "tools_dir", "list": {}},
        ]
        for real in drifted:
            with self.subTest(real=real):
                self.assertNotEqual(differences(canned, real), [])


if __name__ == "__main__":
    unittest.main()

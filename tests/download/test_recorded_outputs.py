"""The fake yt-dlp replays what the real yt-dlp printed for each kind of
download (recorded by record_outputs.py against media served on 127.0.0.1);
the job must send the very events the real run gave."""
import json
import os
import unittest

from download_support import FakeSandbox, check_job_events
from record_outputs import CASES as RECORDED_CASES
from tovira_cli import run_calls

RECORDED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "recorded")
QUALITY = {name: quality for name, _, quality in RECORDED_CASES}


class RecordedOutputs(unittest.TestCase):
    def test_replayed_runs_give_the_recorded_events(self):
        for name in QUALITY:
            with self.subTest(name):
                box = FakeSandbox()
                self.addCleanup(box.cleanup)
                for suffix in (".out", ".err", ".paths", ".sizes", ".exit"):
                    if os.path.exists(os.path.join(RECORDED, name + suffix)):
                        with open(os.path.join(RECORDED, name + suffix), "rb") as src, \
                                open(os.path.join(box.cases, name + suffix), "wb") as dst:
                            dst.write(src.read())
                replies, events = run_calls(box, [("start_download", {"url": name, "quality": QUALITY[name]})])
                job_id = replies[0]["result"]
                check_job_events(self, job_id, events)
                with open(os.path.join(RECORDED, name + ".events.json")) as f:
                    text = f.read().replace("@ID@", job_id).replace("@FOLDER@", box.download_dir)
                    want = json.loads(text.replace("@LINK@", name))
                self.assertEqual(events, want)
                completed = events[-1]["payload"]
                if completed["success"]:
                    self.assertEqual(os.path.getsize(completed["file_path"]), completed["size_bytes"])
                # The job leaves nothing of its own behind in the folder.
                self.assertEqual([n for n in os.listdir(box.download_dir) if n.startswith(".tovira-job-")], [])


if __name__ == "__main__":
    unittest.main()

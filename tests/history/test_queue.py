"""The download queue through tovira-cli with the fake yt-dlp: at most N
jobs run, the others wait in order, can be cancelled or moved up, and the
queue survives a restart."""
import os
import unittest

from download_support import CANCELLED_TEXT, FakeSandbox, marked
from history_support import Session, entries_by_link, wait_for


class Queue(unittest.TestCase):
    def setUp(self):
        self.box = FakeSandbox()
        self.addCleanup(self.box.cleanup)

    def gated(self, links):
        for link in links:
            line = marked("downloading 5 10 NA NA NA NA NA NA NA")
            self.box.scenario(link, line, gate=True, out2=line, paths=[f"@DIR@/{link}.mp4"])

    def started(self, links):
        """The links whose fake has started, in any order."""
        return {link for link in links if os.path.exists(os.path.join(self.box.cases, link + ".args"))}

    def start(self, session, links):
        return {link: session.result("start_download", {"url": link, "quality": "best"}) for link in links}

    def run_in_turn(self, session, links, order, limit, job_ids):
        """Opens the gates one job at a time, checking that the jobs start in
        `order` and that never more than `limit` run."""
        done = set()
        running = set()
        for link in order:
            running = wait_for(lambda: self.started(links) - done if link in self.started(links) else None,
                               what=f"{link} to start")
            self.assertLessEqual(len(running), limit, running)
            # Nothing that waits behind it has started.
            behind = order[order.index(link) + 1:]
            self.assertEqual(self.started(behind) - done - running, set())
            self.box.open_gate(link)
            completed = session.completed(job_ids[link])
            self.assertTrue(completed["success"], completed)
            done.add(link)

    def test_limit_order_cancel_and_move_up(self):
        links = [f"q{n}" for n in range(6)]
        self.gated(links)
        session = Session(self.box)
        self.addCleanup(session.proc.kill)
        session.result("set_preference", {"name": "max_concurrent_downloads", "value": "2"})
        ids = self.start(session, links)
        wait_for(lambda: self.started(links) == {"q0", "q1"}, what="two jobs to start")
        for link in links[2:]:
            [queued] = session.events("download_progress", ids[link])
            self.assertEqual(queued["status"], "Queued")
        first = session.wait(lambda l: l.get("event") == "download_progress" and l["payload"]["id"] == ids["q0"])
        self.assertEqual(first["payload"]["status"], "Downloading")

        # A waiting job is cancelled without ever starting.
        self.assertIsNone(session.result("cancel_download", {"id": ids["q3"]}))
        cancelled = session.completed(ids["q3"])
        self.assertEqual((cancelled["success"], cancelled["cancelled"], cancelled["error"]),
                         (False, True, CANCELLED_TEXT))
        # q5 moves in front of q4, then of q2.
        self.assertIsNone(session.result("move_download_up", {"id": ids["q5"]}))
        self.assertIsNone(session.result("move_download_up", {"id": ids["q5"]}))
        refused = session.call("move_download_up", {"id": ids["q0"]})
        self.assertEqual(refused, {"id": refused["id"], "ok": False,
                                   "error": "Không có lượt tải nào đang chờ với mã này.",
                                   "code": "not_waiting"})

        entries, history = entries_by_link(session)
        self.assertEqual(history["total"], 6)
        self.assertEqual({link: (e["state"], e["queue_position"], e["job_id"]) for link, e in entries.items()},
                         {"q0": ("running", None, ids["q0"]), "q1": ("running", None, ids["q1"]),
                          "q5": ("queued", 1, ids["q5"]), "q2": ("queued", 2, ids["q2"]),
                          "q4": ("queued", 3, ids["q4"]), "q3": ("cancelled", None, ids["q3"])})
        self.assertEqual(entries["q3"]["error"], CANCELLED_TEXT)
        self.assertEqual(list(entries), list(reversed(links)))  # newest first

        self.run_in_turn(session, [l for l in links if l != "q3"], ["q0", "q1", "q5", "q2", "q4"], 2, ids)
        session.close()
        self.assertFalse(os.path.exists(os.path.join(self.box.cases, "q3.args")))
        starting = [e["id"] for e in session.events("download_progress") if e["status"] == "Starting"]
        self.assertEqual(starting, [ids[l] for l in ("q5", "q2", "q4")])

    def test_queue_survives_a_restart_in_order(self):
        links = [f"r{n}" for n in range(4)]
        self.gated(links)
        first = Session(self.box)
        self.addCleanup(first.proc.kill)
        first.result("set_preference", {"name": "max_concurrent_downloads", "value": "1"})
        ids = self.start(first, links)
        wait_for(lambda: self.started(links) == {"r0"}, what="the first job to start")
        first.result("move_download_up", {"id": ids["r3"]})
        first.result("move_download_up", {"id": ids["r3"]})
        first.cut_power(["r0"])
        os.remove(os.path.join(self.box.cases, "r0.args"))

        second = Session(self.box)
        self.addCleanup(second.proc.kill)
        entries, _ = entries_by_link(second)
        self.assertEqual(entries["r0"]["state"], "interrupted")
        self.assertIsNotNone(entries["r0"]["ended_ms"])
        # Queued again with jobs of this run, in the order they had.
        self.assertEqual(sorted((e["queue_position"] or 0, e["state"], link) for link, e in entries.items()),
                         [(0, "interrupted", "r0"), (0, "running", "r3"), (1, "queued", "r1"), (2, "queued", "r2")])
        new_ids = {link: entries[link]["job_id"] for link in ("r1", "r2", "r3")}
        self.assertNotIn(new_ids["r3"], ids.values())
        self.run_in_turn(second, ["r1", "r2", "r3"], ["r3", "r1", "r2"], 1, new_ids)
        second.close()
        self.assertFalse(os.path.exists(os.path.join(self.box.cases, "r0.args")))

        third = Session(self.box)
        entries, _ = entries_by_link(third)
        third.close()
        self.assertEqual({link: e["state"] for link, e in entries.items()},
                         {"r0": "interrupted", "r1": "done", "r2": "done", "r3": "done"})
        self.assertEqual(entries["r3"]["file_path"], os.path.join(self.box.download_dir, "r3.mp4"))
        self.assertEqual(entries["r3"]["size_bytes"], 10)


if __name__ == "__main__":
    unittest.main()

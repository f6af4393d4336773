"""Shared pieces of the history tests: a tovira-cli session that answers
calls by id, and a way to end one as a power cut would."""
import os
import signal
import time

from download_support import job_processes
from tovira_cli import LiveSession


class Session(LiveSession):
    """A live tovira-cli that keeps every line it has read."""

    def __init__(self, box, **kwargs):
        super().__init__(box, **kwargs)
        self.seen = []

    def wait(self, predicate, timeout=120):
        for line in self.seen:
            if predicate(line):
                return line
        self.seen += self.read_until(predicate, timeout=timeout)
        return self.seen[-1]

    def call(self, cmd, args=None, timeout=120):
        """The reply to one call, as {"ok":..., "result"|"error":...}."""
        call_id = self.send(cmd, args)
        return self.wait(lambda l: l.get("id") == call_id and "ok" in l, timeout=timeout)

    def result(self, cmd, args=None):
        reply = self.call(cmd, args)
        assert reply["ok"], reply
        return reply["result"]

    def events(self, name, job_id=None):
        return [l["payload"] for l in self.seen
                if l.get("event") == name and (job_id is None or l["payload"]["id"] == job_id)]

    def completed(self, job_id, timeout=120):
        return self.wait(lambda l: l.get("event") == "download_completed" and l["payload"]["id"] == job_id,
                         timeout=timeout)["payload"]

    def cut_power(self, links):
        """SIGKILL for tovira-cli and every process of the jobs of `links`."""
        self.proc.kill()
        self.proc.wait(timeout=60)
        for link in links:
            for pid, _ in job_processes(link):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass


def wait_for(predicate, timeout=60, what="a condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def entries_by_link(session, **args):
    history = session.result("get_history", {"offset": 0, "limit": 100, **args})
    return {e["link"]: e for e in history["entries"]}, history

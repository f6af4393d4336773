#!/usr/bin/env python3
"""How fast the download history answers and writes, at 10,000 entries.

tovira-bench-history fills a history file through the store (each entry
queued, running, then done or failed) and times every change of state and
the store's own listing. Then tovira-cli, started on that file, answers
get_history (offset 0, limit 100; and with a search) call after call; the
same run times get_download_dir through the same tovira-cli as the
baseline of a round trip. Goals: get_history of 100 within 5 ms; one change
of state within 1 ms.

  bench/history/bench_history.py [--build DIR] [--entries N] [--calls N]

Build first, preferably optimised: cmake --preset release && cmake --build --preset release
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))

from tovira_cli import LiveSession, Sandbox  # noqa: E402


def round_trips(session, cmd, args, calls):
    """Milliseconds per call, one call at a time."""
    times = []
    for _ in range(calls):
        started = time.perf_counter()
        call_id = session.send(cmd, args)
        line = session.read_until(lambda l: l.get("id") == call_id)[-1]
        times.append((time.perf_counter() - started) * 1000)
        assert line["ok"], line
    return times, line["result"]


def describe(times):
    times = sorted(times)
    return f"median {statistics.median(times):7.3f} ms, p95 {times[int(0.95 * (len(times) - 1))]:7.3f} ms"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--entries", type=int, default=10_000)
    parser.add_argument("--calls", type=int, default=200)
    options = parser.parse_args()
    options.build = os.path.abspath(options.build)
    cli = os.path.join(options.build, "tovira-cli")
    fill = os.path.join(options.build, "bench", "history", "tovira-bench-history")
    for program in (cli, fill):
        if not os.path.exists(program):
            sys.exit(f"{program} is missing: build first (see --help)")

    box = Sandbox()
    try:
        history = os.path.join(box.data_home, "Tovira", "history.sqlite3")
        started = time.perf_counter()
        store = json.loads(subprocess.run([fill, history, str(options.entries)], check=True,
                                          capture_output=True).stdout)
        print(f"filled {store['entries']} entries in {time.perf_counter() - started:.1f} s "
              f"({os.path.getsize(history) // 1024} KiB, plus the journal)")
        print("store, one change of state (one transaction each, WAL):")
        for key in ("add", "to_running", "to_done_or_failed"):
            figures = store[key]
            print(f"  {key:18} median {figures['median_us'] / 1000:7.3f} ms, p95 {figures['p95_us'] / 1000:7.3f} ms,"
                  f" max {figures['max_us'] / 1000:7.3f} ms   (goal: 1 ms)")
        for key in ("list_100", "search_100"):
            figures = store[key]
            print(f"  {key:18} median {figures['median_us'] / 1000:7.3f} ms, p95 {figures['p95_us'] / 1000:7.3f} ms")

        session = LiveSession(box, command=[cli])
        try:
            baseline, _ = round_trips(session, "get_download_dir", {}, options.calls)
            page, result = round_trips(session, "get_history", {"offset": 0, "limit": 100}, options.calls)
            assert len(result["entries"]) == 100 and result["total"] == options.entries, result["total"]
            searched, _ = round_trips(session, "get_history", {"offset": 0, "limit": 100, "search": "clip12"},
                                      options.calls)
            deep, _ = round_trips(session, "get_history", {"offset": options.entries - 100, "limit": 100},
                                  options.calls)
        finally:
            session.close()
        base = statistics.median(baseline)
        print("through tovira-cli, one call at a time:")
        print(f"  get_download_dir (baseline)       {describe(baseline)}")
        for name, times in (("get_history 100", page), ("get_history 100, search", searched),
                            ("get_history 100, last page", deep)):
            print(f"  {name:33} {describe(times)}  = baseline + {statistics.median(times) - base:6.3f} ms"
                  f"  (x{statistics.median(times) / base:.2f}; goal: 5 ms)")
    finally:
        box.cleanup()


if __name__ == "__main__":
    main()

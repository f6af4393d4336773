#!/usr/bin/env python3
"""How fast a download job reads yt-dlp's output.

A fake yt-dlp prints an output of 1,000,000 lines in the form the job asks
yt-dlp for (nearly all of them progress records behind the job's marker) as
fast as it can; the job runs through tovira-cli with its events going to
/dev/null. The same run times `grep -cP` with a pattern of the record's ten
fields over the same file, and prints the ratio (the goal is at most 3).

  bench/download/bench_download.py [--cli PATH] [--lines N] [--runs N]

Build first, preferably optimised: cmake --preset release && cmake --build --preset release
"""
import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
sys.path.insert(0, os.path.join(ROOT, "tests", "download"))

from download_support import FakeSandbox  # noqa: E402

PROGRESS_PATTERN = r"^@MARKER@ d (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) (\S+)$"
LINK = "bench"


def write_output(path, lines):
    """A long download as yt-dlp prints it: a few lines of its own, then
    progress, with the occasional line that does not match."""
    head = ["[generic] Extracting URL: https://media.example/clip",
            "[generic] clip: Downloading webpage",
            "[info] clip: Downloading 1 format(s): 137+140",
            "[download] Destination: Clip [clip].f137.mp4"]
    tail = ['@MARKER@ p started Merger;[Merger] Merging formats into "Clip [clip].mp4"',
            "Deleting original file Clip [clip].f137.mp4 (pass -k to keep)",
            "@MARKER@ p finished Merger;@MARKER@ p started MoveFiles;@MARKER@ p finished MoveFiles;"
            "[info] Writing '%(filepath)j' to: final-paths"]
    body = lines - len(head) - len(tail)
    total = 126353408
    with open(path, "w") as f:
        f.write("\n".join(head) + "\n")
        for i in range(body):
            if i % 100 == 0:
                f.write("@MARKER@ d downloading 0 NA NA NA NA NA NA NA NA\n")
            else:
                f.write(f"@MARKER@ d downloading {total * i // body} {total} NA {1 + i % 997 / 100 * 1048576!r} "
                        f"{i % 3600} NA NA NA NA\n")
        f.write("\n".join(tail) + "\n")


def time_cli(box, cli, stdout):
    """Seconds until tovira-cli has sent the completion and exited, and
    seconds until the fake yt-dlp had written all of its output."""
    call = json.dumps({"id": 1, "cmd": "start_download", "args": {"url": LINK, "quality": "best"}}) + "\n"
    times = os.path.join(box.cases, LINK + ".times")
    open(times, "w").close()
    start = time.time()
    subprocess.run([cli], input=call.encode(), stdout=stdout, stderr=subprocess.DEVNULL, env=box.env,
                   cwd=box.home, check=True)
    end = time.time()
    with open(times) as f:
        _, written = (float(t) for t in f.read().split())
    return end - start, written - start


def time_grep(path):
    start = time.perf_counter()
    out = subprocess.run(["grep", "-cP", PROGRESS_PATTERN, path], capture_output=True, check=True,
                         env={"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"})
    return time.perf_counter() - start, int(out.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default=os.environ.get("TOVIRA_CLI", os.path.join(ROOT, "build/release/tovira-cli")))
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=3)
    opts = parser.parse_args()
    opts.cli = os.path.abspath(opts.cli)

    box = FakeSandbox()
    try:
        output = os.path.join(box.cases, LINK + ".out")
        write_output(output, opts.lines)
        size = os.path.getsize(output)  # the fake replays it; exit code 0

        # One counted run first: the job must emit one event per progress line.
        counted = subprocess.run([opts.cli], input=(json.dumps(
            {"id": 1, "cmd": "start_download", "args": {"url": LINK, "quality": "best"}}) + "\n").encode(),
            capture_output=True, env=box.env, cwd=box.home, check=True).stdout.splitlines()
        events = sum(1 for line in counted if line.startswith(b'{"event":"download_progress"'))

        with open(os.devnull, "wb") as devnull:
            cli_runs = [time_cli(box, opts.cli, devnull) for _ in range(opts.runs)]
        cli_times = [t for t, _ in cli_runs]
        written = min(cli_runs)[1]
        grep_runs = [time_grep(output) for _ in range(opts.runs)]
        grep_times = [t for t, _ in grep_runs]
        matches = grep_runs[0][1]

        cli_best, grep_best = min(cli_times), min(grep_times)
        print(f"tovira-cli:           {opts.cli}")
        print(f"recorded output:      {opts.lines} lines, {size / 1e6:.1f} MB")
        print(f"progress records:     grep counts {matches}, the job emitted {events} download_progress events "
              "(one more: the merge)")
        print(f"job via tovira-cli:   best {cli_best:.3f} s of {opts.runs} (" +
              ", ".join(f"{t:.3f}" for t in cli_times) + ")")
        print(f"fake yt-dlp's output: all written {written:.3f} s after the start (in the best job run)")
        print(f"grep -cP:             best {grep_best:.3f} s of {opts.runs} (" +
              ", ".join(f"{t:.3f}" for t in grep_times) + ")")
        print(f"lines per second:     {opts.lines / cli_best:,.0f} (job), {opts.lines / grep_best:,.0f} (grep)")
        print(f"ratio job / grep:     {cli_best / grep_best:.2f} (goal: at most 3)")
        # One event per record, and one for the merge stage.
        return 0 if events == matches + 1 else 1
    finally:
        box.cleanup()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""What a download job's reading of yt-dlp's output costs, per record.

A real download gives few records: yt-dlp reports after every block it
reads and sizes each block to about a second's worth of bytes, at most
4 MiB, so a download gives about one progress record a second up to 4 MiB/s
and 25 a second at 100 MiB/s. The goal: the records of 1,000 downloads
running at once (1,000 a second) cost under 1% of one core, that is at most
10 microseconds of processor time per record.

A fake yt-dlp prints an output of 1,000,000 lines in the form the job asks
yt-dlp for (nearly all of them progress records behind the job's marker) as
fast as it can; the job runs through tovira-cli with its events going to
/dev/null. The job's processor time is tovira-cli's (user and system, less
the fake's own, measured alone); per record, it gives how many downloads'
records a hundredth of a core keeps up with. `grep -cP` with a pattern of
the record's ten fields over the same file is timed in the same run as a
reference.

  bench/download/bench_download.py [--cli PATH] [--lines N] [--runs N]

Build first, preferably optimised: cmake --preset release && cmake --build --preset release
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
sys.path.insert(0, os.path.join(ROOT, "tests", "download"))

from download_support import FAKE_YTDLP, FakeSandbox  # noqa: E402

PROGRESS_PATTERN = r"^@MARKER@ d (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) (\S+) (\S+)$"
LINK = "bench"
# yt-dlp's progress records per second for one download: its blocks hold
# about a second's worth of bytes, at most 4 MiB.
RECORDS_PER_DOWNLOAD = {"up to 4 MiB/s": 1, "at 100 MiB/s": 25}
GOAL_DOWNLOADS = 1000  # at one record a second each, within 1% of a core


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


def cpu_of(args, **kwargs):
    """Processor seconds (user and system) of a program and of the children
    it waited for."""
    process = subprocess.Popen(args, **kwargs)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise subprocess.CalledProcessError(process.returncode, args)
    return usage.ru_utime + usage.ru_stime


def time_cli(box, cli, stdout):
    """Seconds until tovira-cli has sent the completion and exited, seconds
    until the fake yt-dlp had written all of its output, and the processor
    seconds of tovira-cli with the fake."""
    call = json.dumps({"id": 1, "cmd": "start_download", "args": {"url": LINK, "quality": "best"}}) + "\n"
    times = os.path.join(box.cases, LINK + ".times")
    open(times, "w").close()
    call_file = os.path.join(box.root, "call.json")
    with open(call_file, "w") as f:
        f.write(call)
    start = time.time()
    with open(call_file, "rb") as stdin:
        cpu = cpu_of([cli], stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL, env=box.env, cwd=box.home)
    end = time.time()
    with open(times) as f:
        _, written = (float(t) for t in f.read().split())
    return end - start, written - start, cpu


def fake_cpu(box):
    """Processor seconds of the fake yt-dlp replaying the output alone."""
    with open(os.devnull, "wb") as devnull:
        return cpu_of([FAKE_YTDLP, LINK], stdin=subprocess.DEVNULL, stdout=devnull, env=box.env, cwd=box.home)


def time_grep(path):
    start = time.perf_counter()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run(["grep", "-cP", PROGRESS_PATTERN, path], capture_output=True, check=True,
                         env={"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"})
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    return time.perf_counter() - start, int(out.stdout), cpu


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
        cli_times = [t for t, _, _ in cli_runs]
        written = min(cli_runs)[1]
        fake_best = min(fake_cpu(box) for _ in range(opts.runs))
        job_cpu = [max(cpu - fake_best, 1e-9) for _, _, cpu in cli_runs]
        grep_runs = [time_grep(output) for _ in range(opts.runs)]
        grep_times = [t for t, _, _ in grep_runs]
        matches = grep_runs[0][1]

        cli_best, grep_best = min(cli_times), min(grep_times)
        cpu_best, grep_cpu_best = min(job_cpu), min(cpu for _, _, cpu in grep_runs)
        per_record = cpu_best / events  # processor seconds per record
        # Records a second that 1% of a core keeps up with.
        hundredth = 0.01 / per_record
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
        print(f"processor time:       job {cpu_best:.3f} s (tovira-cli, less the fake's {fake_best:.3f} s), "
              f"grep {grep_cpu_best:.3f} s; ratio {cpu_best / grep_cpu_best:.2f}")
        print(f"per record:           {per_record * 1e6:.2f} us of processor time")
        for pace, rate in RECORDS_PER_DOWNLOAD.items():
            print(f"1% of a core:         the records of {hundredth / rate:,.0f} downloads {pace} "
                  f"({rate} record{'s' if rate > 1 else ''}/s each)")
        share = GOAL_DOWNLOADS * per_record * 100
        verdict = "met" if share < 1 else "NOT met"
        print(f"goal:                 {GOAL_DOWNLOADS:,} downloads' records (1/s each) in under 1% of a core: "
              f"{share:.3f}% ({verdict})")
        # One event per record, and one for the merge stage.
        return 0 if events == matches + 1 else 1
    finally:
        box.cleanup()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Library benchmarks through tovira-cli; prints figures, asserts nothing.

1. get_downloads_list over a folder of 100,000 files (90% media names)
   against `find DIR -maxdepth 1 -type f -printf '%f %s %T@\\n' | sort -r`
   on the same folder, alternating, best of N runs each.
2. check_binaries with both tools only on PATH: the work per call, from
   many calls in one session minus the cost of an empty session.

usage: bench/library.py [path/to/tovira-cli] [--files N] [--runs N]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
default_cli = os.path.join(here, "..", "build", "release", "tovira-cli")


def timed(fn, runs):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli", nargs="?", default=default_cli)
    parser.add_argument("--files", type=int, default=100_000)
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)

    root = tempfile.mkdtemp(prefix="tovira-bench-")
    try:
        folder = os.path.join(root, "media")
        os.makedirs(folder)
        exts = ["mp4", "mkv", "webm", "mp3", "m4a", "wav", "MOV", "flv", "mp4", "txt"]
        for i in range(args.files):
            with open(os.path.join(folder, f"clip {i:06d} [x{i * 7919 % 100000:05d}].{exts[i % 10]}"), "wb") as f:
                f.write(b"\0" * (i % 4096))
        env = {"HOME": root, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
        call = json.dumps({"id": 1, "cmd": "get_downloads_list", "args": {"downloadDir": folder}}) + "\n"

        def check_ours():
            out = subprocess.run([cli], input=call.encode(), capture_output=True, env=env, check=True).stdout
            assert out.count(b'"name"') == args.files - args.files // 10

        # Timed like the baseline: output to /dev/null, not into this script.
        def ours():
            subprocess.run([cli], input=call.encode(), stdout=subprocess.DEVNULL, env=env, check=True)

        def baseline():
            subprocess.run(f"find '{folder}' -maxdepth 1 -type f -printf '%f %s %T@\\n' | sort -r > /dev/null",
                           shell=True, check=True, env=env)

        check_ours(); baseline()  # also warms the directory cache for both
        t_ours, t_base = [], []
        for _ in range(args.runs):
            t_ours.append(timed(ours, 1))
            t_base.append(timed(baseline, 1))
        best_ours, best_base = min(t_ours), min(t_base)
        print(f"get_downloads_list, {args.files} files: tovira-cli {best_ours * 1000:.1f} ms, "
              f"find|sort {best_base * 1000:.1f} ms, ratio {best_ours / best_base:.2f} (goal <= 1.5)")

        # check_binaries: tools on PATH only, tools folder empty.
        tools = os.path.join(root, "pathbin")
        os.makedirs(tools)
        for name in ("yt-dlp", "ffmpeg"):
            with open(os.path.join(tools, name), "w") as f:
                f.write("#!/bin/sh\n")
            os.chmod(os.path.join(tools, name), 0o755)
        env2 = dict(env, PATH=tools + ":/usr/bin:/bin", XDG_DATA_HOME=os.path.join(root, "data"))
        n = 20000
        many = "".join(json.dumps({"id": i, "cmd": "check_binaries"}) + "\n" for i in range(n)).encode()
        none = b""
        t_many = timed(lambda: subprocess.run([cli], input=many, capture_output=True, env=env2, check=True), 3)
        t_none = timed(lambda: subprocess.run([cli], input=none, capture_output=True, env=env2, check=True), 3)
        per_call_us = (t_many - t_none) / n * 1e6
        print(f"check_binaries, both tools on PATH: {per_call_us:.1f} us per call "
              f"(including JSON line parsing and writing), no child process")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

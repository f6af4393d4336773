#!/usr/bin/env python3
"""Preferences benchmark through tovira-cli; prints figures, asserts nothing.

A preferences file of 4,000 keys, then N set_preference calls in one
session (the goal: 1,000 saves in at most 1 s), against two baselines
measured in the same run: the same number of get_download_dir calls (the
protocol's own cost), and this script writing the same file N times as
the store does (a temporary file renamed into place).

usage: bench/preferences.py [path/to/tovira-cli] [--keys N] [--saves N] [--runs N]
"""
import argparse
import json
import os
import shutil
import subprocess
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
default_cli = os.path.join(here, "..", "build", "release", "tovira-cli")


def best_of(fn, runs):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli", nargs="?", default=default_cli)
    parser.add_argument("--keys", type=int, default=4000)
    parser.add_argument("--saves", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)

    root = tempfile.mkdtemp(prefix="tovira-bench-prefs-")
    try:
        home = os.path.join(root, "home")
        folder = os.path.join(home, ".config", "Tovira")
        os.makedirs(folder)
        file = os.path.join(folder, "preferences.json")
        stored = {f"setting.{i:05d}": f"value of setting {i}" for i in range(args.keys)}
        text = json.dumps(stored, separators=(",", ":")) + "\n"
        env = {"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"), "PATH": "/usr/bin:/bin",
               "LANG": "C.UTF-8"}

        def session(calls):
            lines = "".join(json.dumps({"id": i, "cmd": c, "args": a}) + "\n" for i, (c, a) in enumerate(calls))
            subprocess.run([cli], input=lines.encode(), stdout=subprocess.DEVNULL, env=env, check=True)

        saves = [("set_preference", {"name": f"setting.{i % args.keys:05d}", "value": f"changed {i}"})
                 for i in range(args.saves)]
        gets = [("get_download_dir", {})] * args.saves

        def reset():
            with open(file, "w") as f:
                f.write(text)

        def ours():
            reset()
            session(saves)

        def protocol():
            session(gets)

        def plain_writes():
            for i in range(args.saves):
                temp = os.path.join(folder, ".preferences.json.new")
                with open(temp, "w") as f:
                    f.write(text)
                os.rename(temp, file)

        t_ours = best_of(ours, args.runs)
        t_protocol = best_of(protocol, args.runs)
        t_plain = best_of(plain_writes, args.runs)
        with open(file) as f:
            kept = len(json.load(f))
        print(f"file: {args.keys} keys, {len(text) / 1024:.0f} KiB; {args.saves} saves; best of {args.runs}")
        print(f"  set_preference x{args.saves}:   {t_ours:7.3f} s  ({t_ours / args.saves * 1e3:.3f} ms a save)")
        print(f"  get_download_dir x{args.saves}: {t_protocol:7.3f} s  (the protocol alone)")
        print(f"  python write+rename x{args.saves}: {t_plain:7.3f} s")
        print(f"  saves less protocol: {t_ours - t_protocol:.3f} s = {(t_ours - t_protocol) / t_plain:.2f}x "
              f"the plain writes; goal: 1,000 saves in <= 1 s")
        print(f"  keys kept after the run: {kept}")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Tovira's desktop program against Debian's WebKitGTK 6.0 MiniBrowser showing
the same page files, in alternating runs each on a private X server of its own.

  first paint  exec -> the page drawn on the screen: the active tab's blue
               read from the screen's pixels (sampled every few ms). Until
               then the centre of the window is watched for a light frame.
  start-up     exec -> the page's first command reaching the native side.
               Tovira: its first command (check_binaries) makes the tools
               folder, seen with inotify. MiniBrowser: the page files are
               served from 127.0.0.1 with a stand-in bridge whose invoke
               posts to that server; the first post is the moment.
  memory       PSS of the program and every process below it (the WebKit
               web and network processes), once the page has been idle; and
               the footprint: the physical pages those processes map,
               each counted once (from /proc/PID/pagemap, root only). PSS
               shares a library's pages among every process on the machine
               that maps them, so it moves when other WebKit programs run;
               the footprint does not.

MiniBrowser is measured as shipped and, for a like-for-like reading, with
the two rendering choices Tovira made first (no GPU compositing, GTK's cairo
renderer) set through its environment. Goals are ratios against the
like-for-like MiniBrowser in the same run; the figures of each run are
printed as they come, so noise from other work on the machine shows.

Tovira alone, through WebDriver:
  growth       PSS and footprint before and after 1,000 download cards have
               come (through the page's start button, with a stand-in
               yt-dlp) and gone (the page keeps its cards: they go when it
               is loaded again), and the library (200 files) has been
               listed 100 times.
  round trip   invoke('get_download_dir') answered, from the page.
  events       the rate of download_progress events a page listener absorbs
               from a job that reports as fast as it can.

--levers measures Tovira's departures from the engine's defaults (see
src/app/desktop/levers.hpp): the program with none, with each on its own
(with what it needs), and with all, in alternating runs.

  python3 bench/desktop/bench_desktop.py [--tovira build/release/tovira] [--runs 5] [--levers]
"""
import argparse
import ctypes
import http.server
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from desktop_session import Sandbox, Session, XServer, free_port  # noqa: E402
import x11_window  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser"
PHOSPHOR = os.path.join(ROOT, "node_modules", "@phosphor-icons", "web", "src", "bold")
IDLE_SECONDS = 6.0
FAKE_YTDLP = os.path.join(ROOT, "tests", "fakes", "fake-yt-dlp")
LEVERS = ["no-compositing", "cairo-renderer", "gtk-without-gl", "no-dmabuf-renderer", "no-render-device",
          "few-malloc-arenas"]
# What Tovira set before the levers were measured one by one (and a cache
# model for one document, which measured nothing and went).
EARLIER_LEVERS = "no-compositing,cairo-renderer"
# What a lever brings with it when named (as the program's --levers= does).
REQUIRES = {"gtk-without-gl": ["cairo-renderer"], "no-dmabuf-renderer": ["no-compositing"],
            "no-render-device": ["no-dmabuf-renderer"]}


def needs(lever, other):
    """Whether naming `lever` brings `other` with it."""
    return any(r == other or needs(r, other) for r in REQUIRES.get(lever, []))

# Stands in for the desktop bridge in MiniBrowser: same calls, answered by the
# benchmark's server with what a fresh account would get.
STAND_IN_BRIDGE = """
window.tovira = {
  invoke(name, args) {
    return fetch('/__invoke/' + name, {method: 'POST', body: JSON.stringify(args || {})}).then((r) => r.json());
  },
  listen() { return () => {}; },
};
"""


# ---- processes and memory ----
def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def _present_pages(pid):
    """Physical frame numbers of the pages a process has in memory."""
    ranges, current = [], None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split(None, 1)[0]
            if "-" in head and not head.endswith(":"):
                start, end = head.split("-")
                current = [int(start, 16), int(end, 16), 0]
                ranges.append(current)
            elif head == "Rss:":
                current[2] = int(line.split()[1])
    frames = set()
    with open(f"/proc/{pid}/pagemap", "rb", buffering=0) as f:
        for start, end, rss in ranges:
            if rss == 0:
                continue
            f.seek(start // 4096 * 8)
            for (entry,) in struct.iter_unpack("Q", f.read((end - start) // 4096 * 8)):
                if entry >> 63:
                    frames.add(entry & ((1 << 55) - 1))
    return frames


def footprint_kib(pids):
    """The memory the processes hold, each physical page once; None where
    frame numbers cannot be read (not root)."""
    frames = set()
    for p in pids:
        try:
            frames |= _present_pages(p)
        except OSError:
            pass
    if frames == {0} or not frames:
        return None
    return len(frames) * 4


def memory(pids):
    return pss_kib(pids), footprint_kib(pids)


def anonymous_by_process(pids):
    """'name N MiB' of each process's private anonymous memory (its heaps),
    the part that grows when something leaks."""
    parts = []
    for p in pids:
        try:
            with open(f"/proc/{p}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{p}/smaps_rollup") as f:
                anon = sum(int(line.split()[1]) for line in f if line.startswith("Pss_Anon:"))
        except OSError:
            continue
        if anon >= 1024:
            parts.append(f"{name} {anon / 1024:.0f} MiB")
    return ", ".join(parts)


def stop(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


# ---- inotify: the moment Tovira makes its tools folder ----
_libc = ctypes.CDLL(None, use_errno=True)
IN_CREATE = 0x100


class CreationWatch:
    def __init__(self, folder, name):
        self.fd = _libc.inotify_init1(0o2000000)  # IN_CLOEXEC
        if _libc.inotify_add_watch(self.fd, folder.encode(), IN_CREATE) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        self.name = name.encode()
        self.when = None
        self.seen = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while not self.seen.is_set():
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                return
            now = time.monotonic()
            pos = 0
            while pos + 16 <= len(data):
                length = int.from_bytes(data[pos + 12:pos + 16], "little")
                name = data[pos + 16:pos + 16 + length].rstrip(b"\0")
                if name == self.name and self.when is None:
                    self.when = now
                    self.seen.set()
                pos += 16 + length

    def close(self):
        self.seen.set()
        os.close(self.fd)


# ---- the screen: when the page is drawn, and whether a light frame came first ----
AREA = (0, 0, 1280, 900)        # where both windows sit (no window manager: at 0,0)
CENTRE = (240, 260, 480, 260)   # inside the page area of both windows, below MiniBrowser's toolbar
STEP = 6


def _is_accent(r, g, b):
    # The active tab (#0078d4) and the start button's gradient towards #00bcf2.
    return r <= 80 and 90 <= g <= 220 and b >= 150


class ScreenWatch:
    """Reads the screen every few milliseconds until the page shows."""

    def __init__(self, display):
        self.display = x11_window.Display(display)
        self.root = self.display.root()

    def close(self):
        self.display.close()

    def _sample(self, rect):
        x, y, w, h = rect
        raw, stride = self.display.pixels(self.root, x, y, w, h)
        for row in range(0, h, STEP):
            line = raw[row * stride:row * stride + w * 4]
            for i in range(0, len(line), 4 * STEP):
                yield line[i + 2], line[i + 1], line[i]

    def wait_for_page(self, start, timeout=60):
        """(seconds from start to the page drawn, seconds to the window's
        first light frame or None)."""
        light_at = None
        deadline = start + timeout
        while time.monotonic() < deadline:
            now = time.monotonic()
            accents = sum(1 for r, g, b in self._sample(AREA) if _is_accent(r, g, b))
            if accents >= 8:
                return now - start, light_at
            if light_at is None:
                centre = list(self._sample(CENTRE))
                light = sum(1 for r, g, b in centre if min(r, g, b) >= 200)
                if light * 2 > len(centre):
                    light_at = now - start
            time.sleep(0.004)
        raise RuntimeError("the page never showed on the screen")


# ---- the page for MiniBrowser ----
def page_copy(folder):
    shutil.copytree(os.path.join(ROOT, "ui"), folder, ignore=shutil.ignore_patterns("README.md", "make_avatar*"),
                    dirs_exist_ok=True)
    vendor = os.path.join(folder, "vendor", "phosphor", "bold")
    os.makedirs(vendor)
    for name in ("style.css", "Phosphor-Bold.woff2", "Phosphor-Bold.woff", "Phosphor-Bold.ttf"):
        shutil.copy(os.path.join(PHOSPHOR, name), vendor)
    with open(os.path.join(folder, "stand-in-bridge.js"), "w") as f:
        f.write(STAND_IN_BRIDGE)
    index = os.path.join(folder, "index.html")
    with open(index, encoding="utf-8") as f:
        html = f.read()
    marker = '<script type="module" src="main.js"></script>'
    if marker not in html:
        raise SystemExit("index.html no longer loads main.js as expected; update the benchmark")
    with open(index, "w", encoding="utf-8") as f:
        f.write(html.replace(marker, '<script src="stand-in-bridge.js"></script>\n  ' + marker))


class PageServer:
    def __init__(self, folder):
        bench = self
        self.first_call = None
        self.calls = threading.Event()

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def log_message(self, *args):
                pass

            def do_POST(self):
                now = time.monotonic()
                if bench.first_call is None:
                    bench.first_call = now
                    bench.calls.set()
                self.rfile.read(int(self.headers.get("Content-Length", 0)))
                name = self.path.rsplit("/", 1)[-1]
                answer = {"check_binaries": {"ytdlp_ready": True, "ytdlp_path": "/usr/bin/yt-dlp",
                                             "ffmpeg_ready": True, "ffmpeg_path": "/usr/bin/ffmpeg"},
                          "get_download_dir": "/tmp", "get_downloads_list": []}.get(name)
                body = json.dumps(answer).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        Handler.extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".js": "text/javascript",
                                  ".woff2": "font/woff2", ".woff": "font/woff", ".ttf": "font/ttf"}
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/index.html"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def reset(self):
        self.first_call = None
        self.calls.clear()

    def close(self):
        self.httpd.shutdown()


# ---- one run of each ----
def account():
    sandbox = Sandbox(keep_system_path=True)
    os.makedirs(sandbox.data_home, exist_ok=True)
    # yt-dlp on the search path, so the page never fetches it and the tools
    # folder is still made by the first command.
    sandbox.link_tool("yt-dlp", FAKE_YTDLP)
    # The same desktop for both: no accessibility bus, no session bus (GLib
    # would otherwise autolaunch one per X server).
    env = dict(sandbox.env, GTK_A11Y="none", DBUS_SESSION_BUS_ADDRESS="disabled:")
    env.pop("WAYLAND_DISPLAY", None)
    # The page fetches a JavaScript runtime when none is found; that fetch
    # fails at once here (nothing listens at the proxy), never the internet.
    nowhere = f"http://127.0.0.1:{free_port()}"
    env.update(https_proxy=nowhere, HTTPS_PROXY=nowhere, no_proxy="", NO_PROXY="")
    return sandbox, env


class Result:
    def __init__(self, paint, light, command, pss, footprint):
        self.paint, self.light, self.command, self.pss, self.footprint = paint, light, command, pss, footprint

    def line(self):
        light = "none" if self.light is None else f"at {self.light * 1000:.0f} ms"
        foot = f"{self.footprint / 1024:6.1f}" if self.footprint else "     -"
        return (f"first paint {self.paint * 1000:7.1f} ms   first command {self.command * 1000:7.1f} ms   "
                f"idle PSS {self.pss / 1024:6.1f} MiB   footprint {foot} MiB   light frame {light}")


def measure(argv, env, first_command_seen):
    """Starts argv on an X server of its own, reads the screen until the page
    shows, waits for the first command and then for the page to idle, and
    measures."""
    x = XServer(black_root=True)
    env = dict(env, DISPLAY=x.display)
    screen = ScreenWatch(x.display)
    try:
        start = time.monotonic()
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            paint, light = screen.wait_for_page(start)
            command = first_command_seen(start)
            time.sleep(IDLE_SECONDS)
            return Result(paint, light, command, *memory(descendants(proc.pid)))
        finally:
            stop(proc)
    finally:
        screen.close()
        x.close()


def run_tovira(binary, levers=None):
    sandbox, env = account()
    watch = CreationWatch(sandbox.data_home, "Tovira")

    def first_command(start):
        if not watch.seen.wait(60):
            raise RuntimeError("Tovira's page never called a command")
        return watch.when - start

    try:
        argv = [binary] + ([f"--levers={levers}"] if levers is not None else [])
        return measure(argv, env, first_command)
    finally:
        watch.close()
        sandbox.cleanup()


MATCHED = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1", "GSK_RENDERER": "cairo"}


def run_minibrowser(server, extra_env=None):
    sandbox, env = account()
    env.update(extra_env or {})
    server.reset()

    def first_command(start):
        if not server.calls.wait(60):
            raise RuntimeError("MiniBrowser's page never called a command")
        return server.first_call - start

    try:
        return measure([MINIBROWSER, server.url], env, first_command)
    finally:
        sandbox.cleanup()


def alternate(runners, runs):
    """Runs each runner once per round, rotating who goes first so that none
    always meets a warm cache; prints each result as it comes."""
    results = {who: [] for who in runners}
    names = list(runners)
    for run in range(runs):
        for who in names[run % len(names):] + names[:run % len(names)]:
            result = runners[who]()
            results[who].append(result)
            print(f"run {run + 1} {who:28s} {result.line()}", flush=True)
    return results


def median(results, field):
    values = [getattr(r, field) for r in results]
    if any(v is None for v in values):
        return None
    return statistics.median(values)


def ratio(a, b):
    return f"{a / b:.2f}" if a is not None and b else "-"


# ---- Tovira alone, through WebDriver ----
def growth_figures(binary, downloads, listings, files, levers=None):
    sandbox = Sandbox(keep_system_path=True)
    cases = os.path.join(sandbox.root, "cases")
    os.makedirs(cases)
    sandbox.link_tool("yt-dlp", FAKE_YTDLP, into=sandbox.tools_dir)
    with open(os.path.join(cases, "job.out"), "w") as f:
        for part in (1, 5, 9):
            f.write(f"@MARKER@ d downloading {part * 1048576} 10485760 NA 1048576.0 {10 - part} NA NA NA NA\n")
    os.makedirs(sandbox.download_dir, exist_ok=True)
    for i in range(files):
        with open(os.path.join(sandbox.download_dir, f"clip {i:04d}.mp4"), "wb") as f:
            f.write(b"\0" * 1024)
    app = Session(sandbox, binary=binary, extra_env={"FAKE_YTDLP_DIR": cases},
                  args=[f"--levers={levers}"] if levers else [])
    try:
        app.wait_for("return document.getElementById('library-count').textContent === arguments[0]"
                     .replace("arguments[0]", repr(str(files))), timeout=60)
        time.sleep(IDLE_SECONDS)
        before = memory(app.program_pids()) + (anonymous_by_process(app.program_pids()),)
        app.execute_async("""
            const count = arguments[0];
            const input = document.getElementById('url-input');
            const button = document.getElementById('btn-start-dl');
            const cards = () => document.querySelectorAll('.download-card').length;
            let completed = 0;
            const stop = tovira.listen('download_completed', () => { completed++; });
            const later = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
            (async () => {
              for (let i = 0; i < count; i++) {
                input.value = 'job';
                button.click();
                while (cards() < i + 1) await later(2);
              }
              while (completed < count) await later(20);
              stop();
              done(true);
            })();""", downloads, timeout=600)
        # The page keeps every card it made; they go with the page.
        app.execute("location.reload()")
        time.sleep(1)
        app.wait_for("return document.readyState === 'complete' && "
                     f"document.getElementById('library-count').textContent === '{files}'", timeout=60)
        app.execute_async("""
            const count = arguments[0];
            const watched = [document.getElementById('library-list'), document.getElementById('library-count')];
            const button = document.getElementById('btn-refresh-library');
            (async () => {
              for (let i = 0; i < count; i++) {
                await new Promise((resolve) => {
                  const observer = new MutationObserver(() => { observer.disconnect(); resolve(); });
                  for (const node of watched) if (node) observer.observe(node, {childList: true, subtree: true});
                  setTimeout(() => { observer.disconnect(); resolve(); }, 500);
                  button.click();
                });
              }
              done(true);
            })();""", listings, timeout=600)
        # The engine collects its garbage some time after the work, not at a
        # fixed moment: wait until the heaps stop shrinking (a minute at most).
        settled, last = 0.0, None
        while settled < 60:
            time.sleep(5)
            settled += 5
            now = pss_kib(app.program_pids())
            if last is not None and abs(now - last) < 2048:
                break
            last = now
        after = memory(app.program_pids()) + (anonymous_by_process(app.program_pids()), settled)
    finally:
        app.close()
        sandbox.cleanup()
    return before, after


def bridge_figures(binary, calls, events, levers=None):
    sandbox = Sandbox(keep_system_path=True)
    cases = os.path.join(sandbox.root, "cases")
    os.makedirs(cases)
    sandbox.link_tool("yt-dlp", FAKE_YTDLP, into=sandbox.tools_dir)
    total = events * 4096
    with open(os.path.join(cases, "burst.out"), "w") as f:
        for i in range(1, events + 1):
            f.write(f"@MARKER@ d downloading {i * 4096} {total} NA {1048576.0 + i} {(events - i) // 100} NA NA NA NA\n")
    app = Session(sandbox, binary=binary, extra_env={"FAKE_YTDLP_DIR": cases},
                  args=[f"--levers={levers}"] if levers else [])
    try:
        # performance.now() is coarse in WebKit, so calls are timed in blocks.
        blocks = app.execute_async("""
            const [count, size] = arguments;
            const blocks = [];
            (async () => {
              for (let b = 0; b < count / size; b++) {
                const t = performance.now();
                for (let i = 0; i < size; i++) await tovira.invoke('get_download_dir');
                blocks.push((performance.now() - t) / size);
              }
              done(blocks);
            })();""", calls, 50, timeout=300)
        # Every progress event the page hears until the job's end.
        arrivals = app.execute_async("""
            const seen = [];
            const stopProgress = tovira.listen('download_progress', () => { seen.push(performance.now()); });
            const stopEnd = tovira.listen('download_completed', () => {
              stopProgress();
              stopEnd();
              done([seen[0], seen[seen.length - 1], seen.length]);
            });
            tovira.invoke('start_download', {url: 'burst', quality: 'best', downloadDir: arguments[0]});
            """, sandbox.home, timeout=300)
    finally:
        app.close()
        sandbox.cleanup()
    return blocks, arrivals


def mib(kib):
    return f"{kib / 1024:.1f} MiB" if kib else "-"


# ---- the two studies ----
def compare(options):
    folder = tempfile.mkdtemp(prefix="tovira-bench-page-")
    page_copy(folder)
    server = PageServer(folder)
    runners = {
        "tovira": lambda: run_tovira(options.tovira),
        "minibrowser as shipped": lambda: run_minibrowser(server),
        "minibrowser like-for-like": lambda: run_minibrowser(server, MATCHED),
    }
    try:
        results = alternate(runners, options.runs)
    finally:
        server.close()
        shutil.rmtree(folder, ignore_errors=True)

    print(f"\nMedians of {options.runs} alternating runs:")
    fields = (("paint", "first paint", 1000, "ms", 0.75), ("command", "first command", 1000, "ms", 0.75),
              ("pss", "idle PSS", 1 / 1024, "MiB", 0.70), ("footprint", "footprint", 1 / 1024, "MiB", None))
    t = results["tovira"]
    for field, label, scale, unit, goal in fields:
        mine = median(t, field)
        parts = []
        for who in ("minibrowser like-for-like", "minibrowser as shipped"):
            theirs = median(results[who], field)
            value = f"{theirs * scale:.1f} {unit}" if theirs is not None else "-"
            parts.append(f"{who} {value} (ratio {ratio(mine, theirs)})")
        value = f"{mine * scale:.1f} {unit}" if mine is not None else "-"
        target = f"   goal <= {goal:.2f} of like-for-like" if goal else ""
        print(f"  {label:14s} Tovira {value:>11s};  " + ";  ".join(parts) + target)
    for who, rs in results.items():
        lights = sum(1 for r in rs if r.light is not None)
        print(f"  light frame before the page: {who}: {lights} of {len(rs)} runs")


def lever_study(options):
    """Each lever on its own against none (what it does against the engine's
    defaults), and all but each against all (what it still adds once the
    others are on); a lever goes with the levers that need it."""
    configurations = {"none": (options.tovira, "none")}
    for lever in LEVERS:
        configurations[lever] = (options.tovira, lever)
    configurations["all"] = (options.tovira, "all")
    for lever in LEVERS:
        rest = [other for other in LEVERS if other != lever and not needs(other, lever)]
        configurations[f"all but {lever}"] = (options.tovira, ",".join(rest) or "none")
    for extra in options.also:
        name, _, binary = extra.partition("=")
        configurations[name] = (binary, "all")
    if options.only:
        wanted = set(options.only.split(",")) | {"none", "all"}
        configurations = {name: c for name, c in configurations.items() if name in wanted}
    runners = {name: (lambda binary=binary, levers=levers: run_tovira(binary, levers))
               for name, (binary, levers) in configurations.items()}
    results = alternate(runners, options.runs)
    print(f"\nLevers, medians of {options.runs} alternating runs (ratios: levers alone and all against none;"
          " all but one and other builds against all):")
    print(f"  {'levers':34s} {'first paint':>16s} {'first command':>18s} {'idle PSS':>18s} {'footprint':>18s}")
    for name, rs in results.items():
        # Levers alone and all of them against none; the rest against all.
        base = results["none"] if name in ("none", "all") or name in LEVERS else results["all"]
        cells = []
        for field, scale, unit in (("paint", 1000, "ms"), ("command", 1000, "ms"), ("pss", 1 / 1024, "MiB"),
                                   ("footprint", 1 / 1024, "MiB")):
            value = median(rs, field)
            shown = f"{value * scale:.0f} {unit}" if value is not None else "-"
            cells.append(f"{shown:>10s} ({ratio(value, median(base, field))})")
        print(f"  {name:34s} " + " ".join(f"{c:>18s}" for c in cells))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    default = next((p for p in (os.path.join(ROOT, "build", "release", "tovira"),
                                os.path.join(ROOT, "build", "debug", "tovira")) if os.path.exists(p)), None)
    parser.add_argument("--tovira", default=default)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--levers", action="store_true", help="measure the levers instead of the comparison")
    parser.add_argument("--only", help="with --levers: these configurations (names joined by commas) besides none"
                        " and all, e.g. 'all but software-egl'")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=BINARY",
                        help="with --levers: another build, all levers on, compared with all")
    parser.add_argument("--calls", type=int, default=500, help="a multiple of 50")
    parser.add_argument("--events", type=int, default=20000)
    parser.add_argument("--downloads", type=int, default=1000)
    parser.add_argument("--listings", type=int, default=100)
    parser.add_argument("--bridge-runs", type=int, default=3)
    parser.add_argument("--skip-webdriver", action="store_true", help="only the start-up and memory figures")
    options = parser.parse_args()
    if not options.tovira or not os.path.exists(options.tovira):
        raise SystemExit("build the program first (cmake --build --preset release) or pass --tovira")
    if not os.path.exists(MINIBROWSER):
        raise SystemExit(f"{MINIBROWSER} is missing (package libwebkitgtk-6.0-4)")

    if options.levers:
        lever_study(options)
        return
    compare(options)
    if options.skip_webdriver:
        return

    before, after = growth_figures(options.tovira, options.downloads, options.listings, 200)
    print(f"growth: idle PSS {mib(before[0])} before, {mib(after[0])} after {options.downloads} download cards came"
          f" and went and the library (200 files) was listed {options.listings} times"
          f" (footprint {mib(before[1])} before, {mib(after[1])} after; heaps before: {before[2]};"
          f" after, {after[3]:.0f} s idle: {after[2]})")
    # The bridge with the levers Tovira had before this study and with all,
    # alternately: the levers must cost neither figure anything.
    figures = {"earlier levers": [], "all levers": []}
    for run in range(options.bridge_runs):
        for name, levers in (("earlier levers", EARLIER_LEVERS), ("all levers", None)):
            blocks, (first, last, heard) = bridge_figures(options.tovira, options.calls, options.events, levers)
            seconds = (last - first) / 1000
            rate = heard / seconds if seconds > 0 else float("inf")
            figures[name].append((statistics.mean(blocks), rate))
            print(f"bridge run {run + 1} {name:15s} invoke round trip mean {statistics.mean(blocks):.3f} ms"
                  f" (blocks of 50: best {min(blocks):.3f}, worst {max(blocks):.3f}),"
                  f" {heard} download_progress events (of {options.events} records) absorbed at {rate:.0f} events/s",
                  flush=True)
    for name, values in figures.items():
        trip = statistics.median(v[0] for v in values)
        rate = statistics.median(v[1] for v in values)
        print(f"{name}: invoke round trip {trip:.3f} ms, {rate:.0f} events/s (medians of {len(values)})")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Tovira's desktop program against Debian's WebKitGTK 6.0 MiniBrowser showing
the same page files, in alternating runs under one private X server.

  start-up   exec -> the page's first command reaching the native side.
             Tovira: its first command (check_binaries) makes the tools
             folder, seen with inotify. MiniBrowser: the page files are
             served from 127.0.0.1 with a stand-in bridge whose invoke posts
             to that server; the first post is the moment.
  memory     PSS of the program and every process below it (the WebKit
             web and network processes), once the page has been idle.
  round trip one invoke('get_download_dir') answered, from the page (Tovira only).

Tovira draws its page without GPU compositing and with GTK's cairo renderer.
MiniBrowser is measured as shipped (the goal's baseline) and, for a
like-for-like reading, once more with the same two choices made through
the environment (WEBKIT_DISABLE_COMPOSITING_MODE=1, GSK_RENDERER=cairo).
  events     the rate of download_progress events a page listener absorbs
             from a job that reports as fast as it can (Tovira only).

  python3 bench/desktop/bench_desktop.py [--tovira build/release/tovira] [--runs 5]
"""
import argparse
import ctypes
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
from desktop_session import Sandbox, Session, XServer, free_port  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser"
PHOSPHOR = os.path.join(ROOT, "node_modules", "@phosphor-icons", "web", "src", "bold")
IDLE_SECONDS = 6.0
FAKE_YTDLP = os.path.join(ROOT, "tests", "fakes", "fake-yt-dlp")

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


# ---- processes ----
def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def pss_kib(pid):
    total = 0
    for p in descendants(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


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
def account(display):
    sandbox = Sandbox(keep_system_path=True)
    os.makedirs(sandbox.data_home, exist_ok=True)
    # yt-dlp on the search path, so the page never fetches it and the tools
    # folder is still made by the first command.
    sandbox.link_tool("yt-dlp", FAKE_YTDLP)
    # The same desktop for both: no accessibility bus, no session bus (GLib
    # would otherwise autolaunch one per X server).
    env = dict(sandbox.env, DISPLAY=display, GTK_A11Y="none", DBUS_SESSION_BUS_ADDRESS="disabled:")
    env.pop("WAYLAND_DISPLAY", None)
    # The page fetches a JavaScript runtime when none is found; that fetch
    # fails at once here (nothing listens at the proxy), never the internet.
    nowhere = f"http://127.0.0.1:{free_port()}"
    env.update(https_proxy=nowhere, HTTPS_PROXY=nowhere, no_proxy="", NO_PROXY="")
    return sandbox, env


def run_tovira(binary, display):
    sandbox, env = account(display)
    watch = CreationWatch(sandbox.data_home, "Tovira")
    try:
        start = time.monotonic()
        proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if not watch.seen.wait(60):
                raise RuntimeError("Tovira's page never called a command")
            startup = watch.when - start
            time.sleep(IDLE_SECONDS)
            return startup, pss_kib(proc.pid)
        finally:
            stop(proc)
    finally:
        watch.close()
        sandbox.cleanup()


MATCHED = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1", "GSK_RENDERER": "cairo"}


def run_minibrowser(server, display, extra_env=None):
    sandbox, env = account(display)
    env.update(extra_env or {})
    server.reset()
    try:
        start = time.monotonic()
        proc = subprocess.Popen([MINIBROWSER, server.url], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            if not server.calls.wait(60):
                raise RuntimeError("MiniBrowser's page never called a command")
            startup = server.first_call - start
            time.sleep(IDLE_SECONDS)
            return startup, pss_kib(proc.pid)
        finally:
            stop(proc)
    finally:
        sandbox.cleanup()


# ---- Tovira alone, through WebDriver ----
def bridge_figures(binary, calls, events):
    sandbox = Sandbox(keep_system_path=True)
    cases = os.path.join(sandbox.root, "cases")
    os.makedirs(cases)
    sandbox.link_tool("yt-dlp", FAKE_YTDLP, into=sandbox.tools_dir)
    with open(os.path.join(cases, "burst.out"), "w") as f:
        for i in range(events):
            f.write(f"[download]  {i * 100 / events:5.1f}% of   10.00MiB at    1.00MiB/s ETA 00:01\n")
    app = Session(sandbox, binary=binary, extra_env={"FAKE_YTDLP_DIR": cases})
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
        arrivals = app.execute_async("""
            const count = arguments[0];
            const seen = [];
            const stop = tovira.listen('download_progress', () => {
              seen.push(performance.now());
              if (seen.length === count) { stop(); done([seen[0], seen[count - 1]]); }
            });
            tovira.invoke('start_download', {url: 'burst', quality: 'best', downloadDir: arguments[1]});
            """, events, sandbox.home, timeout=300)
    finally:
        app.close()
        sandbox.cleanup()
    return blocks, arrivals


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    default = next((p for p in (os.path.join(ROOT, "build", "release", "tovira"),
                                os.path.join(ROOT, "build", "debug", "tovira")) if os.path.exists(p)), None)
    parser.add_argument("--tovira", default=default)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--calls", type=int, default=500, help="a multiple of 50")
    parser.add_argument("--events", type=int, default=20000)
    options = parser.parse_args()
    if not options.tovira or not os.path.exists(options.tovira):
        raise SystemExit("build the program first (cmake --build --preset release) or pass --tovira")
    if not os.path.exists(MINIBROWSER):
        raise SystemExit(f"{MINIBROWSER} is missing (package libwebkitgtk-6.0-4)")

    x = XServer()
    folder = tempfile.mkdtemp(prefix="tovira-bench-page-")
    page_copy(folder)
    server = PageServer(folder)
    runners = {
        "tovira": lambda: run_tovira(options.tovira, x.display),
        "minibrowser": lambda: run_minibrowser(server, x.display),
        "minibrowser-matched": lambda: run_minibrowser(server, x.display, MATCHED),
    }
    results = {who: [] for who in runners}
    try:
        for run in range(options.runs):
            # Rotate which goes first, so none always meets a warm cache.
            names = list(runners)
            for who in names[run % len(names):] + names[:run % len(names)]:
                result = runners[who]()
                results[who].append(result)
                print(f"run {run + 1} {who:20s} start-up {result[0] * 1000:7.1f} ms   idle PSS {result[1] / 1024:7.1f} MiB",
                      flush=True)
    finally:
        server.close()
        x.close()
        shutil.rmtree(folder, ignore_errors=True)

    def median(who, index):
        return statistics.median(r[index] for r in results[who])

    print()
    t_start, t_mem = median("tovira", 0), median("tovira", 1)
    print(f"Tovira (median of {options.runs}): start-up {t_start * 1000:.1f} ms, idle PSS {t_mem / 1024:.1f} MiB")
    for who, label in (("minibrowser", "MiniBrowser as shipped"),
                       ("minibrowser-matched", "MiniBrowser, same rendering choices")):
        m_start, m_mem = median(who, 0), median(who, 1)
        print(f"{label}: start-up {m_start * 1000:.1f} ms, idle PSS {m_mem / 1024:.1f} MiB;"
              f" ratios Tovira/MiniBrowser: start-up {t_start / m_start:.2f}, memory {t_mem / m_mem:.2f}"
              f" (goals <= 0.80)")

    blocks, (first, last) = bridge_figures(options.tovira, options.calls, options.events)
    print(f"invoke round trip over {options.calls} sequential calls: mean {statistics.mean(blocks):.3f} ms"
          f" (blocks of 50: best {min(blocks):.3f} ms, worst {max(blocks):.3f} ms)")
    seconds = (last - first) / 1000
    print(f"events absorbed: {options.events} download_progress events in {seconds * 1000:.0f} ms,"
          f" {options.events / seconds if seconds > 0 else float('inf'):.0f} events/s")


if __name__ == "__main__":
    main()

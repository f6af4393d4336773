#!/usr/bin/env python3
"""The library tab in the real window with a big download folder: how long a
key press in the search box takes to reach the screen, and how long the tab
takes to open, against the same run over a 10-file folder (the baseline).
Prints figures, asserts nothing.

  key to paint  a key typed with xdotool into the search box -> the frame
                after the filtered list has been drawn. Two readings: from
                the page's keydown (the page's own share), and from the
                moment xdotool was started (adds X, GTK and the hop to the
                web process).
  tab open      a real click on "Thư viện" -> the frame after the list from
                the fresh listing has been drawn (the tab lists the folder
                again on every visit).

The keys narrow the search letter by letter and then widen it again with
BackSpace to the whole folder, the costliest direction for a list that is
rebuilt on every key.

  python3 bench/desktop/bench_library_search.py [--tovira build/release/tovira] [--files 10,10000] [--visits 8]
"""
import argparse
import os
import statistics
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from e2e_support import TITLE, Sandbox, Session, click, click_id, wait_for_window_title  # noqa: E402

WINDOW = (1400, 1000)
QUERY = "video 12"
KEY_PAUSE = 0.35  # seconds between keys, so that each is measured alone

# Calls back with the time of the frame after the next one has been painted:
# requestAnimationFrame runs just before a paint, a message posted from it
# is handled just after.
AFTER_PAINT = """
window.__afterPaint = (callback) => requestAnimationFrame(() => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => callback(performance.now());
  channel.port2.postMessage(0);
});
"""

# Listeners added after the page's own, so they run once the list is drawn.
WATCH_KEYS = AFTER_PAINT + """
window.__keys = [];
const search = document.getElementById('library-search');
let pressed = null;
search.addEventListener('keydown', () => { pressed = performance.now(); }, true);
search.addEventListener('input', () => {
  const at = pressed;
  window.__afterPaint((painted) => window.__keys.push({
    page: painted - at,
    wall: performance.timeOrigin + painted,
    cards: document.querySelectorAll('#library-list > *').length,
  }));
});
"""

# Marks the cards on screen, then waits for a click on the tab and for a
# list made wholly of new cards (the fresh listing drawn).
WATCH_VISIT = AFTER_PAINT + """
const list = document.getElementById('library-list');
for (const card of list.children) card.__old = true;
window.__visit = null;
let clicked = null;
const tab = document.querySelector('.nav-tab[data-tab=library]');
tab.addEventListener('click', () => { clicked = performance.now(); }, {capture: true, once: true});
const observer = new MutationObserver(() => {
  if (clicked === null || !list.children.length || [...list.children].some((card) => card.__old)) return;
  observer.disconnect();
  window.__afterPaint((painted) => { window.__visit = painted - clicked; });
});
observer.observe(list, {childList: true});
"""

WORDS = ["Hoàng hôn", "Biển", "Đà Lạt", "review", "vlog", "nhạc", "podcast", "hướng dẫn", "trailer", "clip"]
EXTENSIONS = ["mp4", "mkv", "webm", "mp3", "m4a", "mov"]


def fill_folder(folder, count):
    os.makedirs(folder)
    for i in range(count):
        name = f"{WORDS[i % len(WORDS)]} video {i} [{i * 7919 % 100000:05d}].{EXTENSIONS[i % len(EXTENSIONS)]}"
        open(os.path.join(folder, name), "wb").close()


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def visit_library(app):
    click(app, "return document.querySelector('.nav-tab[data-tab=downloader]')")
    app.wait_for("return document.getElementById('tab-downloader').classList.contains('active')")
    app.execute(WATCH_VISIT)
    click(app, "return document.querySelector('.nav-tab[data-tab=library]')")
    return app.wait_for("return window.__visit", timeout=60)


def measure(binary, files, visits):
    sandbox = Sandbox(keep_system_path=True)
    try:
        fill_folder(sandbox.download_dir, files)
        app = Session(sandbox, binary=binary)
        try:
            window = wait_for_window_title(app, TITLE)
            app.xdotool("windowsize", "--sync", window, str(WINDOW[0]), str(WINDOW[1]))
            app.wait_for(f"return document.getElementById('library-count').textContent === '{files}'", timeout=120)
            tab_open = [visit_library(app) for _ in range(visits)]

            click_id(app, "library-search")
            app.wait_for("return document.activeElement.id === 'library-search'")
            app.execute(WATCH_KEYS)
            sent = []
            for key in list(QUERY) + ["BackSpace"] * len(QUERY):
                name = {" ": "space"}.get(key, key)
                sent.append(time.time() * 1000)
                app.xdotool("key", name)
                time.sleep(KEY_PAUSE)
            keys = app.wait_for(f"return window.__keys.length === {len(sent)} && window.__keys", timeout=60)
        finally:
            app.close()
    finally:
        sandbox.cleanup()
    page = [k["page"] for k in keys]
    wall = [k["wall"] - s for k, s in zip(keys, sent)]
    return {"tab": tab_open, "page": page, "wall": wall, "cards": max(k["cards"] for k in keys)}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    default = next((p for p in (os.path.join(ROOT, "build", "release", "tovira"),
                                os.path.join(ROOT, "build", "debug", "tovira")) if os.path.exists(p)), None)
    parser.add_argument("--tovira", default=default)
    parser.add_argument("--files", default="10,10000", help="folder sizes, the first is the baseline")
    parser.add_argument("--visits", type=int, default=8)
    options = parser.parse_args()
    if not options.tovira or not os.path.exists(options.tovira):
        raise SystemExit("build the program first (cmake --build --preset release) or pass --tovira")
    sizes = [int(n) for n in options.files.split(",")]

    results = {}
    for files in sizes:
        r = results[files] = measure(os.path.abspath(options.tovira), files, options.visits)
        print(f"{files:6d} files  key to paint: page median {statistics.median(r['page']):6.1f} ms,"
              f" p90 {percentile(r['page'], 0.9):6.1f}, max {max(r['page']):6.1f}"
              f" | from xdotool median {statistics.median(r['wall']):6.1f} ms, max {max(r['wall']):6.1f}"
              f"  ({len(r['page'])} keys, at most {r['cards']} cards drawn)", flush=True)
        print(f"{files:6d} files  tab open:     median {statistics.median(r['tab']):6.1f} ms,"
              f" max {max(r['tab']):6.1f}  ({len(r['tab'])} visits)", flush=True)

    base, *others = sizes
    for files in others:
        b, r = results[base], results[files]
        print(f"{files} vs {base} files: key to paint (page, median) x{statistics.median(r['page']) / statistics.median(b['page']):.2f},"
              f" tab open (median) x{statistics.median(r['tab']) / statistics.median(b['tab']):.2f};"
              f" goals: key to paint <= 50 ms, tab open <= 300 ms")


if __name__ == "__main__":
    main()

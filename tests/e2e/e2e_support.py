"""What the end-to-end tests share: real pointer and keyboard input through
xdotool, a stand-in yt-dlp with canned scenarios, a stand-in default
application that records what it is asked to open, and tiny media made by
the real ffmpeg.

The program itself is run by tests/support's Session (a private X server, a
private account, WebKitWebDriver)."""
import json
import math
import os
import shutil
import subprocess
import time

import x11_window
from desktop_session import Sandbox, Session, WebDriverError, free_port  # noqa: F401
from waiting import DEFAULT_TIMEOUT, stays, wait_until  # noqa: F401

HERE = os.path.dirname(os.path.abspath(__file__))

FAKE_YTDLP = os.path.abspath(os.path.join(HERE, "..", "fakes", "fake-yt-dlp"))
TITLE = "Tovira - Video Downloader & Media Studio"

# Colours as the web engine reports them from computed styles.
GREEN = "rgb(46, 160, 67)"
RED = "rgb(248, 81, 73)"
AMBER = "rgb(227, 179, 65)"
GREY = "rgb(139, 148, 158)"

# Scrolls the element that the given function body returns into view and
# gives its centre in viewport pixels, once the element is what a click
# there would hit (it is shown, laid out and not covered). Without a window
# manager the window sits at 0,0 and the web view fills it, so these are
# screen pixels too.
_CENTRE = """
const element = (function () { %s }).apply(null, arguments);
if (!element) return null;
element.scrollIntoView({block: 'center', inline: 'center'});
const r = element.getBoundingClientRect();
const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
const hit = document.elementFromPoint(x, y);
return hit && element.contains(hit) ? [x, y] : null;
"""


# Where the page last saw the pointer.
_TRACK_POINTER = """
if (!window.__pointerTracked) {
  window.__pointerTracked = true;
  document.addEventListener('pointermove', (e) => { window.__pointer = [e.clientX, e.clientY]; }, true);
}
window.__pointer = null;
"""
_POINTER_AT = """
const p = window.__pointer;
return !!p && p[0] === arguments[0] && p[1] === arguments[1];
"""


def click(app, finder, *args, timeout=DEFAULT_TIMEOUT):
    """A real click on the element that `finder` (a function body) returns,
    once it can be hit."""
    x, y = wait_for_args(app, _CENTRE % finder, *args, timeout=timeout)
    # A tooltip of the last place the pointer rested (a GTK window of its
    # own, over the page) can lie where the click goes and swallow it; it
    # goes once the pointer has moved on, so the click waits until the page
    # has seen the pointer over the element.
    # (No --sync: it waits for a motion, and there is none when the pointer
    # is already there.)
    move_pointer(app, x, y)
    result = app.xdotool("click", "1")
    if result.returncode != 0:
        raise AssertionError(f"xdotool click failed: {result.stderr}")


def move_pointer(app, x, y):
    """Moves the pointer to x, y (by way of the pixel beside it, so that
    there is a motion even when it is already there) and waits until the
    page has seen it there."""
    app.execute(_TRACK_POINTER)
    app.xdotool("mousemove", str(x + 1), str(y))
    app.xdotool("mousemove", str(x), str(y))
    app.wait_until(_POINTER_AT, x, y)


def click_id(app, element_id):
    click(app, "return document.getElementById(arguments[0])", element_id)


def switch_tab(app, name):
    """Clicks a tab and waits until the page shows it; for the library, also
    until the list has been drawn again, as every visit to it does, so that
    no later click lands on a card on its way out."""
    app.execute("for (const card of document.querySelectorAll('#library-list > *')) card.__drawnBefore = true")
    click(app, "return document.querySelector(`.nav-tab[data-tab=${arguments[0]}]`)", name)
    wait_for_args(app, "return document.getElementById(`tab-${arguments[0]}`).classList.contains('active')", name)
    if name == "library":
        app.wait_for("return ![...document.querySelectorAll('#library-list > *')].some((card) => card.__drawnBefore)")


def type_into(app, element_id, text):
    """Clicks into a field and types `text` there. Keys sent before the
    click has moved the focus would go elsewhere, so the typing waits for
    the focus; and the page takes the keys in its own time (many seconds on
    a busy machine), so this waits until it has all of them."""
    click_id(app, element_id)
    wait_for_args(app, "return document.hasFocus() && document.activeElement.id === arguments[0]", element_id)
    type_text(app, text)
    # Keys arrive in order, but on a loaded machine the page may take
    # minutes over a long text: the wait lasts while they keep coming.
    value = "return document.getElementById(arguments[0]).value"
    seen = {"value": None, "since": 0.0}

    def typed():
        held = app.execute(value, element_id)
        if held == text:
            return True
        if held != seen["value"]:
            seen.update(value=held, since=time.monotonic())
        elif time.monotonic() - seen["since"] > 60:
            raise AssertionError(f"typed {text!r} into #{element_id}, which holds {held!r} (nothing more for 60 s)")
        return False
    app.wait_until(typed, timeout=600)


def type_text(app, text):
    result = app.xdotool("type", "--delay", "12", text)
    if result.returncode != 0:
        raise AssertionError(f"xdotool type failed: {result.stderr}")


def press(app, key):
    result = app.xdotool("key", key)
    if result.returncode != 0:
        raise AssertionError(f"xdotool key failed: {result.stderr}")


def wait_for_args(app, script, *args, timeout=DEFAULT_TIMEOUT):
    """Session.wait_until for a page script with arguments."""
    return app.wait_until(script, *args, timeout=timeout)


def text_of(app, element_id):
    return app.execute("return document.getElementById(arguments[0]).textContent", element_id)


def wait_text(app, element_id, expected, timeout=DEFAULT_TIMEOUT):
    """Waits until the element's text is `expected`; fails with what it showed."""
    try:
        app.wait_until(lambda: text_of(app, element_id) == expected, timeout=timeout)
    except AssertionError:
        raise AssertionError(f"#{element_id} shows {text_of(app, element_id)!r}, not {expected!r}") from None


def style_of(app, element_id, prop):
    return app.execute("const e = document.getElementById(arguments[0]);"
                       "return e && getComputedStyle(e).getPropertyValue(arguments[1])", element_id, prop)


def wait_for_window_title(app, title, timeout=DEFAULT_TIMEOUT):
    return str(app.wait_for_window(title, timeout=timeout))


def choose_in_file_dialog(app, title, path):
    """Types a full path into GTK's open-file dialog and confirms it, once
    the dialog is drawn and has the keyboard (GTK opens its location field
    at the first "/" typed)."""
    app.focus_window(app.wait_for_window(title))
    type_text(app, path)
    press(app, "Return")


def screenshot(app, name):
    """Saves the window's pixels as they are on the screen into the test
    output folder, once the icon font is in and running transitions have
    settled."""
    app.wait_for("return document.fonts.status === 'loaded' && document.fonts.check('16px Phosphor-Bold')")
    # The pointer off every button, so that none is drawn highlighted: the
    # page has seen it go, its transitions have ended and a frame has been
    # drawn since.
    move_pointer(app, 0, 0)
    # (A progress bar's width follows its job, and a spinner never ends:
    # neither is a transition to wait for.)
    app.wait_until("return document.getAnimations().every((a) => a.playState !== 'running'"
                   " || a.transitionProperty === 'width'"
                   " || (a.effect && a.effect.getTiming().iterations === Infinity))")
    app.execute_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
    window = wait_for_window_title(app, TITLE)
    display = x11_window.Display(app.x.display)
    try:
        path = app.output_path(name)
        display.capture_png(int(window), path)
    finally:
        display.close()
    return path


class FakeYtdlp:
    """Scenarios for tests/fakes/fake-yt-dlp, which takes the link as the
    scenario's file name; links with slashes become folders."""

    def __init__(self, sandbox):
        self.dir = os.path.join(sandbox.root, "yt-dlp-cases")
        os.makedirs(self.dir)
        sandbox.link_tool("yt-dlp", FAKE_YTDLP, into=sandbox.tools_dir)
        self.gated = []

    def env(self):
        return {"FAKE_YTDLP_DIR": self.dir}

    def _file(self, link, suffix):
        path = self.dir + "/" + link + suffix
        os.makedirs(os.path.dirname(path), exist_ok=True)
        return path

    def case(self, link, lines, exit_code=0, then=None):
        """yt-dlp prints `lines`; with `then`, it waits for release() and
        prints those too; then it exits with `exit_code`. A line
        "[download] Destination: NAME" stands for the file yt-dlp names as
        finished at the end (the job reads no human line)."""
        files = []

        def record(chosen):
            kept = []
            for line in chosen:
                if line.startswith(DESTINATION):
                    files.append("@DIR@/" + line[len(DESTINATION):])
                else:
                    kept.append(line)
            return kept

        with open(self._file(link, ".out"), "w") as f:
            f.writelines(line + "\n" for line in record(lines))
        if exit_code:
            with open(self._file(link, ".exit"), "w") as f:
                f.write(str(exit_code))
        if then is not None:
            with open(self._file(link, ".out2"), "w") as f:
                f.writelines(line + "\n" for line in record(then))
            open(self._file(link, ".gate"), "w").close()
            self.gated.append(link)
        if files:
            with open(self._file(link, ".paths"), "w") as f:
                f.writelines(json.dumps(name) + "\n" for name in files)

    def started(self, link):
        return os.path.exists(self._file(link, ".args"))

    def release(self, link):
        open(self._file(link, ".go"), "w").close()

    def release_all(self):
        """A gated yt-dlp outlives the program; this lets every one end."""
        for link in self.gated:
            self.release(link)


DESTINATION = "[download] Destination: "
UNITS = {"B": 1, "KiB": 1024, "MiB": 1024 ** 2, "GiB": 1024 ** 3}


def size_bytes(text):
    number = text.rstrip("BKMGi")
    return float(number) * UNITS[text[len(number):]]


def progress_line(percent, size="35.42MiB", speed="2.10MiB/s", eta="00:12"):
    """The progress record that makes the job report these texts."""
    total = round(size_bytes(size))
    done = math.ceil(float(percent) * total / 100)
    minutes, seconds = eta.split(":")
    return (f"@MARKER@ d downloading {done} {total} NA {size_bytes(speed[:-len('/s')])!r} "
            f"{int(minutes) * 60 + int(seconds)} NA NA NA NA")


class Opener:
    """A default application for videos, audio and folders in the sandbox,
    which writes each path it is given to a log."""

    TYPES = ("video/mp4", "audio/mpeg", "inode/directory")

    def __init__(self, sandbox):
        self.log = os.path.join(sandbox.root, "opened.log")
        program = os.path.join(sandbox.root, "record-open")
        with open(program, "w") as f:
            f.write('#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a" >> "%s"; done\n' % self.log)
        os.chmod(program, 0o755)
        apps = os.path.join(sandbox.data_home, "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "tovira-e2e-open.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recorder\n"
                    f"Exec={program} %f\nMimeType={';'.join(self.TYPES)};\n")
        os.makedirs(sandbox.config_home, exist_ok=True)
        with open(os.path.join(sandbox.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n")
            f.writelines(f"{kind}=tovira-e2e-open.desktop\n" for kind in self.TYPES)
        # The shared MIME database that tells GIO a file's type by its name.
        sandbox.env["XDG_DATA_DIRS"] = "/usr/local/share:/usr/share"

    def opened(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def wait_opened(self, path, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: path in self.opened(), timeout=timeout, what=f"{path!r} is opened")


def ffmpeg(*args):
    subprocess.run([shutil.which("ffmpeg") or "ffmpeg", "-v", "error", "-y", *args], check=True, timeout=120,
                   stdin=subprocess.DEVNULL)


def make_clip(path, frequency=440, colour="testsrc2"):
    """A one-second 160x90 video with sound, the same codecs every time so
    that a stream copy can join them."""
    ffmpeg("-f", "lavfi", "-i", f"{colour}=size=160x90:rate=15:duration=1",
           "-f", "lavfi", "-i", f"sine=frequency={frequency}:duration=1",
           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path)


def make_tone(path, frequency=660):
    ffmpeg("-f", "lavfi", "-i", f"sine=frequency={frequency}:duration=1", "-c:a", "libmp3lame", path)

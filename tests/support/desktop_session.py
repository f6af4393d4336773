"""Runs the desktop program under its own X server and drives it through
WebKitWebDriver, as the tests and benchmarks need.

Each Session has a private X server (so parallel tests never share a
clipboard, a pointer or a window), a private account (tests/support's
Sandbox) and its own WebKitWebDriver. Tests wait for the page through
`wait_until` and check that nothing more happens through `stays`. WebDriver's own clicks and key input
do not work with WebKitGTK 6.0, so pages are driven with scripts; xdotool
gives real input where that matters.
"""
import json
import os
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

import x11_window
from tovira_cli import Sandbox
from waiting import DEFAULT_TIMEOUT, stays, wait_until

TOVIRA = os.environ.get("TOVIRA", "tovira")
TEST_OUTPUT = os.environ.get("TOVIRA_TEST_OUTPUT", os.path.join(tempfile.gettempdir(), "tovira-test-output"))
BROWSER_NAME = "Tovira"


class XServer:
    """An Xvfb of our own; the display number is picked by the server."""

    def __init__(self, width=1600, height=1200, black_root=False):
        read_end, write_end = os.pipe()
        # A black root instead of X's grey weave, for benchmarks that read the screen.
        extra = ["-br"] if black_root else []
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp", *extra],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Session:
    """One running program, controlled through WebDriver."""

    def __init__(self, sandbox=None, extra_env=None, ready_script="return !!document.getElementById('tab-downloader')",
                 binary=None, args=()):
        self.sandbox = sandbox or Sandbox(keep_system_path=True)
        self.own_sandbox = sandbox is None
        self.x = XServer()
        self.env = dict(self.sandbox.env)
        self.env["DISPLAY"] = self.x.display
        self.env.pop("WAYLAND_DISPLAY", None)
        # No accessibility bus here; without this GTK waits for one.
        self.env["GTK_A11Y"] = "none"
        # No session bus either: without an address GLib would autolaunch one
        # per X server (dbus-launch), which outlives the test.
        self.env.setdefault("DBUS_SESSION_BUS_ADDRESS", "disabled:")
        # No test reaches the internet: what the program fetches by itself at
        # start (yt-dlp, deno; HTTPS only) goes to a proxy address where
        # nothing listens and fails at once. A test that wants a proxy names
        # its own. (An HTTP proxy would also catch WebDriver's own local
        # connection to the program.)
        nowhere = f"http://127.0.0.1:{free_port()}"
        self.env["https_proxy"] = self.env["HTTPS_PROXY"] = nowhere
        self.env["no_proxy"] = self.env["NO_PROXY"] = ""
        self.env.update(extra_env or {})
        self.port = free_port()
        self.driver_log = tempfile.TemporaryFile()
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=self.env,
                                       stdout=self.driver_log, stderr=subprocess.STDOUT)
        self.session_id = None
        try:
            self._wait_for_driver()
            caps = {"capabilities": {"alwaysMatch": {
                "browserName": BROWSER_NAME,
                "webkitgtk:browserOptions": {"binary": os.path.abspath(binary or TOVIRA), "args": ["--automation", *args]},
            }}}
            self.session_id = self._request("POST", "/session", caps)["sessionId"]
            self.wait_until(ready_script, timeout=120)
        except Exception:
            self.close()
            raise

    # ---- WebDriver protocol ----
    def _request(self, method, path, body=None, timeout=120):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as err:
            detail = err.read().decode(errors="replace")
            raise WebDriverError(f"{method} {path}: {err.code} {detail}") from None

    def _wait_for_driver(self):
        def answers():
            try:
                self._request("GET", "/status", timeout=5)
                return True
            except (urllib.error.URLError, ConnectionError, WebDriverError):
                return False
        wait_until(answers, timeout=60, what="WebKitWebDriver answers", interval=0.1)

    def _session(self, method, path, body=None, timeout=120):
        return self._request(method, f"/session/{self.session_id}{path}", body, timeout)

    def execute(self, script, *args):
        return self._session("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=60):
        """Runs `script` with a `done` callback as its last argument."""
        self._session("POST", "/timeouts", {"script": int(timeout * 1000)})
        wrapped = "const done = arguments[arguments.length - 1];\n" + script
        return self._session("POST", "/execute/async", {"script": wrapped, "args": list(args)}, timeout + 30)

    def invoke(self, name, args=None, timeout=60):
        """Calls a command through the page's bridge: ('ok', result) or ('error', its text, its code)."""
        return self.execute_async(
            """window.tovira.invoke(arguments[0], arguments[1]).then(
                 (result) => done(['ok', result]),
                 (error) => done(['error', error.message, error.code]));""", name, args if args is not None else {},
            timeout=timeout)

    def _probe(self, predicate, args):
        """A script (run in the page with `args`) or a function of nothing."""
        if callable(predicate):
            return predicate
        def run():
            try:
                return self.execute(predicate, *args)
            except WebDriverError as err:  # the page between two states
                return _Failed(err)
        return run

    def wait_until(self, predicate, *args, timeout=DEFAULT_TIMEOUT, interval=0.1):
        """Waits until `predicate` (a page script given `args`, or a Python
        function) gives a true value, and returns it."""
        return wait_until(self._probe(predicate, args), timeout=timeout, interval=interval,
                          what=predicate if isinstance(predicate, str) else None)

    def stays(self, predicate, seconds, *args, interval=0.1):
        """Checks that `predicate` (as for wait_until) holds for `seconds`."""
        return stays(self._probe(predicate, args), seconds, interval=interval,
                     what=predicate if isinstance(predicate, str) else None)

    wait_for = wait_until

    def url(self):
        return self._session("GET", "/url")

    def output_path(self, name):
        """Where a test keeps a file to look at later (screenshots)."""
        os.makedirs(TEST_OUTPUT, exist_ok=True)
        return os.path.join(TEST_OUTPUT, name)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30)

    # ---- the program's X windows ----
    def windows_titled(self, title, visible_only=False):
        options = ["--onlyvisible"] if visible_only else []
        return [int(w) for w in self.xdotool("search", *options, "--name", f"^{title}$").stdout.split()]

    def wait_for_window(self, title, visible_only=False, timeout=DEFAULT_TIMEOUT):
        """The first window with exactly this title, once there is one."""
        found = wait_until(lambda: self.windows_titled(title, visible_only), timeout=timeout, interval=0.1,
                           what=f"a window titled {title!r}")
        return found[0]

    def wait_drawn(self, window, timeout=DEFAULT_TIMEOUT):
        """Waits until the window shows what it draws rather than a blank
        surface (more than a few colours), and returns that grab."""
        def grab():
            display = x11_window.Display(self.x.display)
            try:
                frame = display.grab(window)
            except RuntimeError:
                return None
            finally:
                display.close()
            return frame if len(set(frame.sample(4))) > 3 else None
        return wait_until(grab, timeout=timeout, interval=0.1, what=f"window {window:#x} is drawn")

    def wait_settled(self, window, quiet=0.5, timeout=DEFAULT_TIMEOUT):
        """Waits until the window is drawn and then shows the same pixels
        for `quiet` seconds: what it was busy showing (a folder's listing,
        say) is on the screen."""
        self.wait_drawn(window, timeout=timeout)
        last = {"raw": None, "since": 0.0}

        def settled():
            display = x11_window.Display(self.x.display)
            try:
                raw = display.grab(window).raw
            except RuntimeError:
                return False
            finally:
                display.close()
            now = time.monotonic()
            if raw != last["raw"]:
                last.update(raw=raw, since=now)
                return False
            return now - last["since"] >= quiet
        wait_until(settled, timeout=timeout, interval=0.1, what=f"window {window:#x} has settled")

    def focus_window(self, window, timeout=DEFAULT_TIMEOUT):
        """Gives the window the keyboard focus and waits until it has it and
        is drawn, so that keys sent next reach its widgets."""
        def focused():
            self.xdotool("windowfocus", "--sync", str(window))
            shown = self.xdotool("getwindowfocus").stdout.strip()
            return shown.isdigit() and int(shown) == window
        wait_until(focused, timeout=timeout, interval=0.1, what=f"window {window:#x} has the focus")
        self.wait_drawn(window, timeout=timeout)

    def driver_output(self):
        self.driver_log.seek(0)
        return self.driver_log.read().decode(errors="replace")

    def program_pids(self):
        """The program (the driver's child) and everything below it."""
        return [pid for pid in _descendants(self.driver.pid) if pid != self.driver.pid]

    def close(self):
        # Whatever state the session is in, nothing it started may outlive it.
        leftovers = self.program_pids()
        try:
            if self.session_id is not None:
                try:
                    self._request("DELETE", f"/session/{self.session_id}", timeout=30)
                except Exception:
                    pass
                self.session_id = None
            self.driver.terminate()
            try:
                self.driver.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.driver.kill()
                self.driver.wait()
            for pid in leftovers:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        finally:
            self.driver_log.close()
            self.x.close()
            if self.own_sandbox:
                self.sandbox.cleanup()


class _Failed:
    """A script that failed counts as false, and says why when the wait ends."""

    def __init__(self, error):
        self.error = error

    def __bool__(self):
        return False

    def __repr__(self):
        return repr(self.error)


def _descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    children.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            except (OSError, ValueError, IndexError):
                continue
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found

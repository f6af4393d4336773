"""Drives tovira-cli as a script would, inside a private home.

Each Sandbox gets its own HOME and XDG folders under a temporary directory,
so tests never see the real account and can run in parallel.
"""
import json
import os
import shutil
import subprocess
import tempfile
import threading
import queue

TOVIRA_CLI = os.environ.get("TOVIRA_CLI", "tovira-cli")
FAKES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes")


class Sandbox:
    """A private account: home, XDG folders, and a PATH of our choosing."""

    def __init__(self, path_dirs=None, keep_system_path=False):
        self.root = tempfile.mkdtemp(prefix="tovira-test-")
        self.home = os.path.join(self.root, "home")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.config_home = os.path.join(self.home, ".config")
        self.bin = os.path.join(self.root, "bin")  # a PATH folder of the test's own
        for d in (self.home, self.bin):
            os.makedirs(d, exist_ok=True)
        self.env = {
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "LANG": "C.UTF-8",
        }
        dirs = list(path_dirs or []) + [self.bin]
        if keep_system_path:
            dirs += ["/usr/local/bin", "/usr/bin", "/bin"]
        self.env["PATH"] = os.pathsep.join(dirs)
        # The sanitizer builds' settings reach the programs under test.
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                    "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                self.env[key] = os.environ[key]

    @property
    def tools_dir(self):
        return os.path.join(self.data_home, "Tovira", "bin")

    @property
    def download_dir(self):
        return os.path.join(self.home, "Downloads", "Tovira")

    def link_tool(self, name, target, into=None):
        """Makes `name` available in the PATH folder (or `into`) as a link to target."""
        dest = os.path.join(into or self.bin, name)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        if os.path.lexists(dest):
            os.remove(dest)
        os.symlink(target, dest)
        return dest

    def cleanup(self):
        subprocess.run(["chmod", "-R", "u+rwX", self.root], check=False)
        shutil.rmtree(self.root, ignore_errors=True)


def run_calls(sandbox, calls, timeout=120, extra_env=None, cwd=None, command=None):
    """Sends all calls, closes input, and returns (replies by id, events in order).

    calls: list of (cmd, args) or dicts. Ids are their positions. command:
    how to start tovira-cli, when it is not started directly.
    """
    lines = []
    for i, call in enumerate(calls):
        if isinstance(call, str):
            lines.append(call)
            continue
        if isinstance(call, dict):
            lines.append(json.dumps(call))
            continue
        cmd, args = call
        lines.append(json.dumps({"id": i, "cmd": cmd, "args": args}))
    env = dict(sandbox.env)
    env.update(extra_env or {})
    proc = subprocess.run(
        command or [TOVIRA_CLI], input=("\n".join(lines) + "\n").encode(), capture_output=True,
        env=env, timeout=timeout, cwd=cwd or sandbox.home)
    if proc.returncode != 0:
        raise AssertionError(f"tovira-cli exited {proc.returncode}: {proc.stderr.decode(errors='replace')}")
    return parse_output(proc.stdout)


def parse_output(stdout):
    replies, events = {}, []
    for raw in stdout.decode().splitlines():
        msg = json.loads(raw)
        if "event" in msg:
            events.append(msg)
        else:
            key = json.dumps(msg["id"]) if not isinstance(msg["id"], (int, str)) else msg["id"]
            replies[key] = msg
    return replies, events


class LiveSession:
    """tovira-cli kept running: send calls one by one and read lines as they come."""

    def __init__(self, sandbox, extra_env=None, command=None):
        env = dict(sandbox.env)
        env.update(extra_env or {})
        self.proc = subprocess.Popen(command or [TOVIRA_CLI], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env, cwd=sandbox.home)
        self.lines = queue.Queue()
        self._next = 0
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for raw in self.proc.stdout:
            self.lines.put(json.loads(raw))
        self.lines.put(None)

    def send(self, cmd, args=None):
        self._next += 1
        self.proc.stdin.write((json.dumps({"id": self._next, "cmd": cmd, "args": args or {}}) + "\n").encode())
        self.proc.stdin.flush()
        return self._next

    def next_line(self, timeout=60):
        return self.lines.get(timeout=timeout)

    def read_until(self, done, timeout=60):
        """Lines up to and including the first for which done() holds."""
        seen = []
        while True:
            line = self.next_line(timeout=timeout)
            if line is None:
                raise AssertionError(f"tovira-cli ended early after {seen}")
            seen.append(line)
            if done(line):
                return seen

    def close(self, timeout=120):
        self.proc.stdin.close()
        rest = []
        while True:
            line = self.lines.get(timeout=timeout)
            if line is None:
                break
            rest.append(line)
        self.proc.wait(timeout=timeout)
        return rest

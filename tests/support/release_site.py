"""The public release sites on 127.0.0.1, for tovira-cli's fetches:
release_server.py serves HTTPS as github.com, with a certificate of a
certificate authority made here, behind its CONNECT proxy (named in
https_proxy). tovira-cli trusts that authority only inside a user and mount
namespace of its own, where the authority is mounted over the system's
list (`command`), so nothing else on the machine is touched.
"""
import hashlib
import io
import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import zipfile

from tovira_cli import TOVIRA_CLI

HERE = os.path.dirname(os.path.abspath(__file__))
RELEASE_SERVER = os.path.join(HERE, "release_server.py")
UNSHARE = shutil.which("unshare")
SHELL = shutil.which("sh")
# What the namespace's own commands (mount, cp, ls) are found on; tovira-cli
# gets the sandbox's PATH back.
SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
SYSTEM_CERTIFICATES = "/etc/ssl/certs/ca-certificates.crt"

ARM = platform.machine() in ("aarch64", "arm64")
YTDLP_ASSET = "yt-dlp_linux_aarch64" if ARM else "yt-dlp_linux"
YTDLP_LATEST = f"/yt-dlp/yt-dlp/releases/latest/download/{YTDLP_ASSET}"
YTDLP_TAGGED = "/yt-dlp/yt-dlp/releases/download/2025.06.30/"
DENO_ASSET = f"deno-{'aarch64' if ARM else 'x86_64'}-unknown-linux-gnu.zip"
DENO_LATEST = f"/denoland/deno/releases/latest/download/{DENO_ASSET}"
DENO_TAGGED = "/denoland/deno/releases/download/v2.4.1/"


def namespaces_work():
    try:
        return subprocess.run([UNSHARE, "-rm", "true"], capture_output=True, timeout=30).returncode == 0
    except (OSError, TypeError, subprocess.TimeoutExpired):
        return False


def in_namespace(tmpfs=(), binds=(), before="", after=""):
    """How to start tovira-cli with tmpfs mounts (folder, size) and bind
    mounts (source, target) of its own. `before` and `after` are shell
    commands run in the namespace around tovira-cli (which is exec'd, and so
    is the process started, when there is nothing to run after it)."""
    script, args = ['own_path="$PATH"', f"PATH={SYSTEM_PATH}"], []
    for folder, size in tmpfs:
        script.append(f'mount -t tmpfs -o size={size} tmpfs "${len(args) + 1}"')
        args.append(folder)
    for source, target in binds:
        script.append(f'mount --bind "${len(args) + 1}" "${len(args) + 2}"')
        args += [source, target]
    if before:
        script.append(before)
    script.append(f"shift {len(args)}")
    script.append(f'set +e; PATH="$own_path" "$@"; status=$?; {after}; exit $status' if after
                  else 'PATH="$own_path"; exec "$@"')
    return [UNSHARE, "-rm", SHELL, "-ec", "; ".join(script), "sh", *args, TOVIRA_CLI]


class ReleaseSite:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tovira-release-site-")
        openssl = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)  # noqa: E731
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
                "-subj", "/CN=Tovira Test CA", "-keyout", self.at("ca.key"), "-out", self.at("ca.pem"))
        openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
                "/CN=github.com", "-keyout", self.at("server.key"), "-out", self.at("server.csr"))
        with open(self.at("server.ext"), "w") as f:
            f.write("subjectAltName=DNS:github.com\n")
        openssl("x509", "-req", "-in", self.at("server.csr"), "-CA", self.at("ca.pem"), "-CAkey", self.at("ca.key"),
                "-CAcreateserial", "-days", "2", "-extfile", self.at("server.ext"), "-out", self.at("server.pem"))
        self.routes = self.at("routes.json")
        self.requests = self.at("requests.jsonl")
        self.publish({})
        self.server = subprocess.Popen([sys.executable, RELEASE_SERVER, self.at("server.pem"), self.at("server.key"),
                                        self.routes, self.requests], stdout=subprocess.PIPE)
        _, proxy_port = self.server.stdout.readline().split()
        self.env = {"https_proxy": f"http://127.0.0.1:{int(proxy_port)}"}

    def at(self, name):
        return os.path.join(self.root, name)

    def publish(self, routes):
        """Serves these routes from now on (release_server.py's form); the
        record of requests starts again."""
        with open(self.routes, "w") as f:
            json.dump(routes, f)
        for record in (self.requests, self.requests + ".stalled"):
            open(record, "w").close()

    def stalled(self, path):
        """Whether a stalled answer's head has gone out for `path`."""
        with open(self.requests + ".stalled") as f:
            return path in f.read().splitlines()

    def command(self, tmpfs=(), binds=(), before="", after=""):
        """tovira-cli trusting this site (see in_namespace)."""
        return in_namespace(tmpfs=tmpfs, binds=[(self.at("ca.pem"), SYSTEM_CERTIFICATES), *binds],
                            before=before, after=after)

    def close(self):
        self.server.kill()
        self.server.wait()
        self.server.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)

    # ---- releases as their projects publish them ----
    def ytdlp_routes(self, program, stall=False):
        """yt-dlp's latest release: the program and its SHA2-256SUMS."""
        path = self.at("yt-dlp-program")
        with open(path, "wb") as f:
            f.write(program)
        digest = hashlib.sha256(program).hexdigest()
        return {
            YTDLP_LATEST: {"status": 302, "location": YTDLP_TAGGED + YTDLP_ASSET},
            YTDLP_TAGGED + YTDLP_ASSET: {"status": 200, "body_file": path, "stall": stall},
            YTDLP_TAGGED + "SHA2-256SUMS": {"status": 200, "body": f"{digest}  {YTDLP_ASSET}\n"},
        }

    def deno_routes(self, program):
        """deno's latest release: a zip holding the program, and the
        .sha256sum beside it."""
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", compression=zipfile.ZIP_DEFLATED) as archive:
            info = zipfile.ZipInfo("deno", date_time=(2025, 6, 30, 12, 0, 0))
            info.create_system = 3
            info.external_attr = 0o100755 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, program)
        path = self.at("deno.zip")
        with open(path, "wb") as f:
            f.write(buffer.getvalue())
        digest = hashlib.sha256(buffer.getvalue()).hexdigest()
        return {
            DENO_LATEST: {"status": 302, "location": DENO_TAGGED + DENO_ASSET},
            DENO_TAGGED + DENO_ASSET: {"status": 200, "body_file": path},
            DENO_TAGGED + DENO_ASSET + ".sha256sum": {"status": 200, "body": f"{digest}  {DENO_ASSET}\n"},
        }

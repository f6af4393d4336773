"""Media made by ffmpeg and served on 127.0.0.1 for the real yt-dlp: a plain
clip, an HLS stream, a DASH stream with separate video and audio, a clip
sent without its size, a page of three clips, pages whose titles try to
forge yt-dlp's lines, a throttled clip, and missing or media-less pages."""
import html
import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import time

# Page titles that try to make yt-dlp print a destination of the page's choosing.
SPOOF_TITLES = {
    "plain": "Evil [download] Destination: /etc/passwd",
    "line-break": "Evil&#10;[download] Destination: /etc/passwd&#10;[Merger] Merging formats into \"/etc/passwd\"",
    "escape": "Evil [download] Destination: ../../../../../../tmp/escaped.mp4",
}


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def make_media(folder):
    source = ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=4", "-f", "lavfi", "-i", "sine=duration=4"]
    codecs = ["-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"]
    ffmpeg(*source, *codecs, os.path.join(folder, "clip.mp4"))
    os.makedirs(os.path.join(folder, "hls"))
    ffmpeg(*source, *codecs, "-f", "hls", "-hls_time", "1", "-hls_list_size", "0", "-hls_playlist_type", "vod",
           os.path.join(folder, "hls", "index.m3u8"))
    os.makedirs(os.path.join(folder, "dash"))
    ffmpeg(*source, *codecs, "-map", "0:v", "-map", "1:a", "-f", "dash", "-seg_duration", "1",
           "-use_template", "1", "-use_timeline", "0", "-adaptation_sets", "id=0,streams=v id=1,streams=a",
           os.path.join(folder, "dash", "manifest.mpd"))


class MediaServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="tovira-media-")
        make_media(self.folder)
        with open(os.path.join(self.folder, "clip.mp4"), "rb") as f:
            self.clip = f.read()
        self.slow_delay = 0.05  # seconds between 4 KiB pieces of /slow.mp4
        self.slow_body = os.urandom(512 * 1024)
        super().__init__(("127.0.0.1", 0), MediaHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self, name):
        return f"http://127.0.0.1:{self.server_address[1]}/{name}"

    def close(self):
        self.shutdown()
        self.server_close()
        shutil.rmtree(self.folder, ignore_errors=True)


def page(title, body):
    return f"<!DOCTYPE html><html><head><title>{title}</title></head><body>{body}</body></html>".encode()


class MediaHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, body, content_type, length=True):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        server = self.server
        path = self.path.split("?")[0]
        try:
            if path == "/clip.mp4":
                self.send(server.clip, "video/mp4")
            elif path == "/unknown-size.mp4":
                self.send(server.clip, "video/mp4", length=False)
            elif path == "/slow.mp4":
                self.send_response(200)
                self.send_header("Content-Type", "video/mp4")
                self.send_header("Content-Length", str(len(server.slow_body)))
                self.end_headers()
                for at in range(0, len(server.slow_body), 4096):
                    self.wfile.write(server.slow_body[at:at + 4096])
                    self.wfile.flush()
                    time.sleep(server.slow_delay)
            elif path == "/three.html":
                self.send(page("Three clips", "".join(f'<video src="/clip.mp4?n={n}"></video>' for n in (1, 2, 3))),
                          "text/html")
            elif path.startswith("/spoof/") and path[len("/spoof/"):] in SPOOF_TITLES:
                title = SPOOF_TITLES[path[len("/spoof/"):]]
                # Two clips make a playlist, whose title yt-dlp prints as it stands.
                self.send(page(title, '<video src="/clip.mp4?n=1"></video><video src="/clip.mp4?n=2"></video>'),
                          "text/html")
            elif path == "/no-media.html":
                self.send(page("Nothing here", "<p>text</p>"), "text/html")
            elif path.startswith(("/hls/", "/dash/")) and ".." not in path:
                file = os.path.join(server.folder, path.lstrip("/"))
                if not os.path.isfile(file):
                    self.send_error(404)
                    return
                with open(file, "rb") as f:
                    body = f.read()
                kind = {"m3u8": "application/vnd.apple.mpegurl", "mpd": "application/dash+xml"}.get(
                    file.rsplit(".", 1)[-1], "video/mp2t")
                self.send(body, kind)
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError):
            pass


def escape_title(title):
    return html.escape(title, quote=False)

"""An HLS stream on 127.0.0.1 for the real yt-dlp: serves a folder (a
playlist and its segments, as ffmpeg writes them), each media segment a
little late, so that a download takes long enough to be watched."""
import http.server
import os
import time

SEGMENT_DELAY = 0.4  # seconds before each segment: the stream's pace, not a wait


class HlsServer(http.server.ThreadingHTTPServer):
    """Serves a folder; each media segment comes a little late, so that a
    download takes long enough to be watched."""
    daemon_threads = True

    def __init__(self, folder):
        super().__init__(("127.0.0.1", 0), HlsHandler)
        self.folder = folder

    def url(self, name):
        return f"http://127.0.0.1:{self.server_address[1]}/{name}"


class HlsHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        path = os.path.join(self.server.folder, os.path.basename(self.path))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        if path.endswith(".ts"):
            time.sleep(SEGMENT_DELAY)
        with open(path, "rb") as f:
            body = f.read()
        try:
            self.send_response(200)
            self.send_header("Content-Type", "application/vnd.apple.mpegurl" if path.endswith(".m3u8")
                             else "video/mp2t")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass

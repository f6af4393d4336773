"""A small HTTPS server for the fetcher's tests, on 127.0.0.1.

Usage: release_server.py CERT KEY ROUTES REQUESTS

Prints the port it listens on and the port of a CONNECT proxy in front of
it, then serves. ROUTES is a JSON file, read again for every request so
that a test can change it while the server runs:
    {"/path": {"status": 302, "location": "/elsewhere"},
     "/other": {"status": 200, "body_file": "/abs/file"},
     "/text": {"status": 200, "body": "text", "cut": true}}
"cut" announces the whole length, sends half of the body and drops the
connection. Routes that never end, for the fetcher's limits:
    {"status": 200, "fill": N}        N bytes, their length announced
    {"status": 200, "endless": true}  bytes without end, no length announced
    {"status": 200, "stall": true}    the head (announcing 1 MiB), then silence;
                                      the path goes to REQUESTS.stalled once the
                                      head is out
    {"stall_head": true}              no answer at all
A stalled answer holds its connection until the client closes it. A path
without a route answers 404. Each request is appended
to the file REQUESTS as one JSON line: {"path": ..., "headers": [[name, value], ...]}.

The proxy (connect_proxy.py) tunnels every CONNECT to the server, whatever host it names,
except the hosts listed in {"@proxy": {"dead_ends": [...]}}: those get their
"200 Connection established" and then the connection is closed; and those in
{"@proxy": {"stalls": [...]}}: the same answer, then silence until the
client gives up.
"""
import http.server
import json
import os
import socket
import ssl
import sys

# Run as `python3 -I` too, which leaves the script's folder off the path.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from connect_proxy import DEAD_END, STALL, ConnectProxy, Tunnel, hold  # noqa: E402


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    routes_file = None
    requests_file = None

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        with open(self.requests_file, "a") as f:
            f.write(json.dumps({"path": self.path, "headers": list(self.headers.items())}) + "\n")
        with open(self.routes_file) as f:
            route = json.load(f).get(self.path, {"status": 404, "body": "no route"})
        if route.get("stall_head"):
            hold(self.connection)
            return
        if route.get("endless"):
            self.send_endless(route["status"])
            return
        body = route.get("body", "").encode()
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                body = f.read()
        if "fill" in route:
            body = b"f" * route["fill"]
        self.send_response(route["status"])
        if "location" in route:
            self.send_header("Location", route["location"])
        self.send_header("Content-Length", str(1 << 20 if route.get("stall") else len(body)))
        self.end_headers()
        if route.get("stall"):
            self.wfile.flush()
            with open(self.requests_file + ".stalled", "a") as f:  # for a test to wait on
                f.write(self.path + "\n")
            hold(self.connection)
            return
        if route.get("cut"):
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        self.wfile.write(body)


    def send_endless(self, status):
        self.send_response(status)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        chunk = b"e" * 65536
        try:
            while True:
                self.wfile.write(chunk)
        except OSError:
            pass


def proxy_plan(routes_file, server_port):
    """Tunnels to the server, except for the hosts the routes name."""
    def plan(number, host):
        with open(routes_file) as f:
            proxy = json.load(f).get("@proxy", {})
        if host in proxy.get("dead_ends", []):
            return DEAD_END
        if host in proxy.get("stalls", []):
            return STALL
        return Tunnel(server_port)
    return plan


def main():
    cert, key, routes, requests = sys.argv[1:5]
    Handler.routes_file = routes
    Handler.requests_file = requests
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    proxy = ConnectProxy(proxy_plan(routes, server.server_address[1]))
    print(server.server_address[1], proxy.port, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

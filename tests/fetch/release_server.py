"""A small HTTPS server for the fetcher's tests, on 127.0.0.1.

Usage: release_server.py CERT KEY ROUTES

Prints the port it listens on, then serves. ROUTES is a JSON file, read
again for every request so that a test can change it while the server runs:
    {"/path": {"status": 302, "location": "/elsewhere"},
     "/other": {"status": 200, "body_file": "/abs/file"},
     "/text": {"status": 200, "body": "text", "cut": true}}
"cut" announces the whole length, sends half of the body and drops the
connection. A path without a route answers 404.
"""
import http.server
import json
import socket
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    routes_file = None

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        with open(self.routes_file) as f:
            route = json.load(f).get(self.path, {"status": 404, "body": "no route"})
        body = route.get("body", "").encode()
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                body = f.read()
        self.send_response(route["status"])
        if "location" in route:
            self.send_header("Location", route["location"])
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if route.get("cut"):
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        self.wfile.write(body)


def main():
    cert, key, routes = sys.argv[1:4]
    Handler.routes_file = routes
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

"""A CONNECT proxy on 127.0.0.1 for the fetchers' tests, which name it in
https_proxy so that nothing reaches the internet.

Each CONNECT gets the answer that the proxy's plan gives it:
    Tunnel(port)   "200 Connection established", then the bytes go both
                   ways to 127.0.0.1:port, whatever host was asked for;
    DEAD_END       "200 Connection established", then the connection closes;
    STALL          "200 Connection established", then silence until the
                   client gives up;
    Refuse(status) that status line ("403 Forbidden"), no tunnel.
The plan is one answer for every request, a list (the n-th request gets the
n-th answer, the last one repeating), or a function of (number, host).
Requests whose number is in `held` wait for release(number) before their
answer. Every request line is kept in `requests`, in order.
"""
import selectors
import socket
import threading
from dataclasses import dataclass


@dataclass(frozen=True)
class Tunnel:
    port: int


@dataclass(frozen=True)
class Refuse:
    status: str


DEAD_END = "dead end"
STALL = "stall"


class ConnectProxy:
    def __init__(self, plan=DEAD_END, held=()):
        self.plan = plan
        self.held = {number: threading.Event() for number in held}
        self.requests = []
        self.lock = threading.Lock()
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.address = f"http://127.0.0.1:{self.port}"
        threading.Thread(target=self._serve, daemon=True).start()

    def env(self):
        return {"https_proxy": self.address, "HTTPS_PROXY": self.address}

    def release(self, number):
        self.held[number].set()

    def close(self):
        for event in self.held.values():
            event.set()
        self.listener.close()

    def _answer_for(self, number, host):
        if callable(self.plan):
            return self.plan(number, host)
        if isinstance(self.plan, list):
            return self.plan[min(number, len(self.plan)) - 1]
        return self.plan

    def _serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._handle, args=(conn,), daemon=True).start()

    def _handle(self, conn):
        with conn:
            head = b""
            while b"\r\n\r\n" not in head:
                try:
                    chunk = conn.recv(4096)
                except OSError:
                    return
                if not chunk:
                    return
                head += chunk
            line = head.split(b"\r\n")[0].decode("latin-1")
            host = line.split(" ")[1].rsplit(":", 1)[0] if line.count(" ") >= 2 else ""
            with self.lock:
                self.requests.append(line)
                number = len(self.requests)
            if number in self.held:
                self.held[number].wait()
            answer = self._answer_for(number, host)
            try:
                if isinstance(answer, Refuse):
                    conn.sendall(f"HTTP/1.1 {answer.status}\r\nContent-Length: 0\r\n\r\n".encode())
                elif isinstance(answer, Tunnel):
                    with socket.create_connection(("127.0.0.1", answer.port)) as upstream:
                        conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                        relay(conn, upstream)
                else:
                    conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                    if answer == STALL:
                        hold(conn)
            except OSError:
                pass


def hold(connection):
    """Says nothing more and waits until the other side closes."""
    try:
        while connection.recv(4096):
            pass
    except OSError:
        pass


def relay(a, b):
    """Copies bytes both ways until either side closes."""
    with selectors.DefaultSelector() as selector:
        selector.register(a, selectors.EVENT_READ, b)
        selector.register(b, selectors.EVENT_READ, a)
        while True:
            for key, _ in selector.select():
                try:
                    data = key.fileobj.recv(65536)
                    if not data:
                        return
                    key.data.sendall(data)
                except OSError:
                    return

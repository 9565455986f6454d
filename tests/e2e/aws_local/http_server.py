"""The HTTP side: a threading HTTP/1.1 server with keep-alive, bound to 127.0.0.1 only.

Every answer carries an exact Content-Length, except where a fault says to cut it short. The
server tracks its open connections so that stopping it can close idle keep-alive ones and join
every handler thread.
"""
from __future__ import annotations

import http.server
import socket
import socketserver
import ssl
import threading
from typing import Dict, Optional, Tuple

from .wire import Answer, Incoming


class _Handler(http.server.BaseHTTPRequestHandler):
    """One TCP connection; `connection_id` numbers the connections in the order they came."""

    protocol_version = "HTTP/1.1"
    # The head and the body go out in two writes; with Nagle's algorithm the body would wait for
    # the client's delayed ACK of the head (about 40 ms an answer).
    disable_nagle_algorithm = True
    server_version = "AmazonS3"
    sys_version = ""
    server: "Server"

    def setup(self) -> None:
        super().setup()
        self.connection_id = self.server.register(self.connection)

    def finish(self) -> None:
        try:
            super().finish()
        finally:
            self.server.unregister(self.connection)

    def log_message(self, format, *args) -> None:  # noqa: A002 - the base class's name
        pass

    def do_GET(self) -> None:
        self._exchange()

    do_PUT = do_POST = do_DELETE = do_HEAD = do_GET

    def _read_body(self) -> Optional[bytes]:
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        if not length.strip().isdigit():
            return None
        body = self.rfile.read(int(length))
        return body if len(body) == int(length) else None

    def _exchange(self) -> None:
        endpoint = self.server.endpoint
        try:
            body = self._read_body()
        except (ValueError, OSError):
            body = None
        if body is None:
            self.close_connection = True
            self._send(Answer(400, [("Content-Type", "text/plain")], b"malformed request body\n"))
            return
        path, _, query = self.path.partition("?")
        incoming = Incoming(
            self.command,
            self.headers.get("Host") or f"127.0.0.1:{self.server.server_port}",
            path,
            query,
            list(self.headers.items()),
            body,
            self.connection_id,
        )
        outcome = endpoint.service.answer(incoming)
        answer, record, fault = outcome.answer, outcome.record, outcome.fault
        if fault is not None and fault.delay:
            endpoint.wait(fault.delay)
        record.status = answer.status if answer else 0
        record.error_code = answer.error_code if answer else None
        endpoint.requests.append(record)
        if answer is None or fault is not None and fault.kind == "drop":
            self._drop()
        elif fault is not None and fault.kind == "truncate":
            self._send_truncated(answer)
        elif fault is not None and fault.kind == "trickle":
            self._send_trickled(answer, fault.rate)
        else:
            self._send(answer)

    def _drop(self) -> None:
        self.close_connection = True
        try:
            self.wfile.flush()
        except OSError:
            pass
        _shut(self.connection)

    def _send(self, answer: Answer) -> None:
        self._send_head(answer, len(answer.body))
        if self.command != "HEAD":
            self.wfile.write(answer.body)
        self.wfile.flush()

    def _send_truncated(self, answer: Answer) -> None:
        """Announces the whole answer (or 64 bytes for an empty one), sends half of it and hangs up."""
        self._send_head(answer, len(answer.body) or 64)
        self.wfile.write(answer.body[: len(answer.body) // 2])
        self._drop()

    def _send_trickled(self, answer: Answer, rate: float) -> None:
        """Sends the head at once and the body one byte at a time, `rate` bytes a second, until
        the body is out, the client hangs up or the endpoint stops."""
        self._send_head(answer, len(answer.body))
        self.wfile.flush()
        endpoint = self.server.endpoint
        for index in range(len(answer.body)):
            endpoint.wait(1 / rate)
            if endpoint.stopping:
                break
            try:
                self.wfile.write(answer.body[index:index + 1])
                self.wfile.flush()
            except OSError:
                break
        self.close_connection = True

    def _send_head(self, answer: Answer, content_length: int) -> None:
        self.send_response(answer.status)
        for key, value in answer.headers:
            self.send_header(key, value)
        self.send_header("Content-Length", str(content_length))
        self.end_headers()


def _shut(connection: socket.socket) -> None:
    try:
        connection.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass


class Server(http.server.ThreadingHTTPServer):
    """Serves `endpoint` (which has `service`, `requests`, `wait` and `stopping`) on
    127.0.0.1:`port`, over TLS when `tls` names a certificate file and its key file."""

    daemon_threads = False
    block_on_close = True

    def __init__(self, port: int, endpoint, tls: Optional[Tuple[str, str]] = None):
        self.endpoint = endpoint
        self._connections: Dict[socket.socket, int] = {}
        self._connections_lock = threading.Lock()
        self._next_connection = 0
        self._closing = False
        super().__init__(("127.0.0.1", port), _Handler)
        if tls:
            # The handshake runs as a connection is accepted; a client that refuses the
            # certificate fails it, and the server goes on with the next connection.
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            self.socket = context.wrap_socket(self.socket, server_side=True)

    def server_bind(self) -> None:
        # HTTPServer's own server_bind looks the host name up, which is slow without DNS.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def register(self, connection: socket.socket) -> int:
        with self._connections_lock:
            self._next_connection += 1
            self._connections[connection] = self._next_connection
            if self._closing:
                _shut(connection)
            return self._next_connection

    def unregister(self, connection: socket.socket) -> None:
        with self._connections_lock:
            self._connections.pop(connection, None)

    def close_connections(self) -> None:
        """Hangs up every open connection, and from now on each new one at once."""
        with self._connections_lock:
            self._closing = True
            for connection in self._connections:
                _shut(connection)

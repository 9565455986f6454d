#!/usr/bin/python3
"""A throwaway HTTP/1.1 server on 127.0.0.1 for the transport's unit tests.

Prints its port on the first line of standard output and runs until standard input closes.
  /echo...           200; the body lists the client's port, the request line, headers and body
  /flaky/...         the first request 503 with Retry-After: 2 and an S3 error, later ones 200
                     with a versioning answer
  /dated/...         the first request 500, later ones 200 with a versioning answer whose
                     Status lists the X-Amz-Date of every request to that path, joined by ","
  /stall/...         reads the request and then sends nothing for a minute
  /trickle/...       200 announcing 1000 bytes of body, then one byte every quarter of a second
  GET /?...max-buckets=... a ListBuckets page of one bucket that never ends: each page hands out a
                     new continuation token
  POST / (AssumeRole) 200 with an AssumeRole answer
"""

import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

flaky_seen = set()
dates_seen = {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        data = body.encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode() if length else ""
        if self.path.startswith("/echo"):
            lines = [f"port={self.client_address[1]}", f"{self.command} {self.path}"]
            lines += [f"{name}: {value}" for name, value in self.headers.items()]
            self.answer(200, "\n".join(lines) + "\n\n" + body)
        elif self.path.startswith("/flaky"):
            if self.path in flaky_seen:
                self.answer(200, "<VersioningConfiguration><Status>Enabled</Status>"
                                 "</VersioningConfiguration>", [("x-amz-request-id", "ok-id")])
            else:
                flaky_seen.add(self.path)
                self.answer(503, "<Error><Code>SlowDown</Code><Message>Please reduce your request "
                                 "rate.</Message></Error>", [("Retry-After", "2")])
        elif self.path.startswith("/stall"):
            time.sleep(60)
        elif self.path.startswith("/trickle"):
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.flush()
            try:
                for _ in range(1000):
                    time.sleep(0.25)
                    self.wfile.write(b" ")
                    self.wfile.flush()
            except OSError:  # the client gave up, as it should
                self.close_connection = True
        elif self.path.startswith("/dated"):
            dates = dates_seen.setdefault(self.path, [])
            dates.append(self.headers.get("X-Amz-Date", ""))
            if len(dates) == 1:
                self.answer(500, "")
            else:
                self.answer(200, f"<VersioningConfiguration><Status>{','.join(dates)}</Status>"
                                 "</VersioningConfiguration>")
        elif self.command == "GET" and self.path.startswith("/?") and "max-buckets=" in self.path:
            token = parse_qs(urlsplit(self.path).query).get("continuation-token", ["t-1"])[0]
            page = int(token[1:]) + 1
            self.answer(200, f"<ListAllMyBucketsResult><Buckets><Bucket><Name>b{page}</Name></Bucket>"
                             f"</Buckets><ContinuationToken>t{page}</ContinuationToken>"
                             "</ListAllMyBucketsResult>")
        elif self.command == "POST" and "Action=AssumeRole" in body:
            self.answer(200, "<AssumeRoleResponse><AssumeRoleResult><Credentials><AccessKeyId>ASIA"
                             "</AccessKeyId><SecretAccessKey>temp-secret</SecretAccessKey>"
                             "<SessionToken>temp-token</SessionToken></Credentials>"
                             "</AssumeRoleResult></AssumeRoleResponse>")
        else:
            self.answer(404, "")

    do_GET = do_PUT = do_POST = handle_any


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()

"""A hostile endpoint that answers ListBuckets with many large pages: each page is checked for the
bucket as it arrives and let go, so the tool's memory stays near one answer's size; and one whose
pages never end, which the listing's byte budget stops."""
import http.server
import os
import subprocess
import threading

from conftest import strip_log
from test_terraform import creds  # noqa: F401  (fixture)

PAGES = 20
PAGE_BYTES = 16 * 1024 * 1024
NAME = "b" * 1000


class HostileS3(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    pages_sent = 0
    pages = PAGES  # None: every page hands out another continuation token

    def log_message(self, *args):
        pass

    def answer(self, body=b""):
        self.send_response(200)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if "versioning" in self.path:
            self.answer(b"<VersioningConfiguration><Status>Enabled</Status></VersioningConfiguration>")
            return
        HostileS3.pages_sent += 1
        entry = f"<Bucket><Name>{NAME}</Name></Bucket>".encode()
        token = f"<ContinuationToken>t{HostileS3.pages_sent}</ContinuationToken>".encode()
        body = b"<ListAllMyBucketsResult><Buckets>" + entry * (PAGE_BYTES // len(entry)) + b"</Buckets>"
        more = HostileS3.pages is None or HostileS3.pages_sent < HostileS3.pages
        body += (token if more else b"") + b"</ListAllMyBucketsResult>"
        self.answer(body)

    def do_PUT(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        self.answer()


def test_many_large_pages_keep_memory_bounded(kavrel, project, creds, tmp_path):
    HostileS3.pages_sent, HostileS3.pages = 0, PAGES
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), HostileS3)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}"
    env = dict(kavrel.env, PWD=str(project), AWS_ENDPOINT_URL=url, AWS_ENDPOINT_URL_S3=url)
    # Under AddressSanitizer freed memory is held back for a while: a small hold keeps the figure
    # the program's own (the option means nothing to a build without it).
    env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=8"]))
    try:
        with open(tmp_path / "out", "wb") as out, open(tmp_path / "err", "wb") as err:
            proc = subprocess.Popen([kavrel.binary, "-s"], cwd=project, env=env, stdout=out, stderr=err)
            _, status, usage = os.wait4(proc.pid, 0)
            proc.returncode = os.waitstatus_to_exitcode(status)
    finally:
        server.shutdown()
    assert proc.returncode == 0, (tmp_path / "err").read_text()
    assert HostileS3.pages_sent == PAGES
    # 320 MiB of names went by; kept, they alone would take more than that.
    assert usage.ru_maxrss * 1024 < 160 * 1024 * 1024, usage.ru_maxrss


def test_pages_that_never_end_stop_at_the_listings_byte_budget(kavrel, project, creds):
    HostileS3.pages_sent, HostileS3.pages = 0, None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), HostileS3)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}"
    try:
        r = kavrel.run("-s", cwd=project, env={"AWS_ENDPOINT_URL": url, "AWS_ENDPOINT_URL_S3": url}, timeout=300)
    finally:
        server.shutdown()
    assert r.returncode == 1
    failures = [line for line in strip_log(r.stderr).splitlines() if line.startswith("[ERROR] Failed to check")]
    # 512 MiB of 16 MiB pages, for each of the run's three tries.
    assert failures == [
        "[ERROR] Failed to check if bucket exists:  PaginationError: ListBuckets did not end within 512 MiB of answers"
    ] * 3, r.stderr
    assert 3 * 32 < HostileS3.pages_sent <= 3 * 34

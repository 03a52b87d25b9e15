"""The parallel range download example against a real nginx on 127.0.0.1:
the digest it forms as the pieces arrive is the digest of the file, also
when nginx is killed and restarted mid-download, and a stopped server or a
file changed on the server is an error, not a digest."""

import contextlib
import http.server
import importlib.util
import os
import re
import threading
import time
from pathlib import Path

import pytest

import tavik
from nginx_server import Nginx

_example = Path(os.environ.get("TAVIK_SOURCE_DIR", Path(__file__).parents[2])) / "examples/python/range_download.py"
_spec = importlib.util.spec_from_file_location("range_download", _example)
range_download = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(range_download)


@pytest.fixture
def served(tmp_path):
    root = tmp_path / "www"
    root.mkdir()
    return root


@pytest.mark.parametrize("size, piece, connections", [(0, 1 << 20, 2), (1, 1 << 20, 4),
                                                      (5 << 20, 1 << 20, 4), ((3 << 20) + 7, 1 << 20, 1),
                                                      ((1 << 20) - 1, 1 << 20, 3)])
def test_the_digest_of_what_arrived_is_that_of_the_file(tmp_path, served, size, piece, connections):
    data = os.urandom(size)
    (served / "f").write_bytes(data)
    with Nginx(served) as server:
        for name in ("tavik256", "tavik128"):
            out = tmp_path / f"out.{name}"
            d = range_download.download(server.url + "/f", out, connections=connections,
                                        piece_size=piece, algorithm=name)
            assert d == tavik.new(name, data).digest()
            assert out.read_bytes() == data


def test_a_server_killed_and_restarted_mid_download(tmp_path, served):
    data = os.urandom(8 << 20)
    (served / "f").write_bytes(data)
    # nginx sends a second's worth at once, then keeps to the rate: each
    # 2 MiB range takes 3 s, so the kill comes in the middle of every one.
    server = Nginx(served, limit_rate="512k").start()
    try:
        result, retried = {}, []

        def run():
            try:
                result["digest"] = range_download.download(
                    server.url + "/f", tmp_path / "out", connections=4, piece_size=2 << 20,
                    deadline_seconds=30, on_retry=lambda *r: retried.append(r))
            except Exception as e:  # reported below
                result["error"] = e

        t = threading.Thread(target=run)
        t.start()
        time.sleep(1.0)
        server.stop()
        time.sleep(0.5)
        server.start()
        t.join(timeout=60)
        assert not t.is_alive()
        assert "error" not in result, result.get("error")
        assert result["digest"] == tavik.tavik256(data).digest()
        assert (tmp_path / "out").read_bytes() == data
        # Every range was cut by the kill and resumed from where it stood.
        assert len({start for start, _, _ in retried}) >= 4
    finally:
        server.close()


def test_a_stopped_server_is_an_error(tmp_path, served):
    (served / "f").write_bytes(os.urandom(4 << 20))
    server = Nginx(served, limit_rate="256k").start()
    try:
        result = {}

        def run():
            try:
                result["digest"] = range_download.download(
                    server.url + "/f", tmp_path / "out", connections=2, piece_size=2 << 20,
                    deadline_seconds=1.5)
            except range_download.DownloadError as e:
                result["error"] = e

        t = threading.Thread(target=run)
        t.start()
        time.sleep(0.3)
        server.stop()
        t.join(timeout=30)
        assert "digest" not in result
        assert "gave up" in str(result["error"])
    finally:
        server.close()


def test_a_file_changed_on_the_server_is_an_error(tmp_path, served):
    path = served / "f"
    path.write_bytes(os.urandom(4 << 20))
    with Nginx(served, limit_rate="256k") as server:
        result = {}

        def run():
            try:
                result["digest"] = range_download.download(
                    server.url + "/f", tmp_path / "out", connections=2, piece_size=512 << 10)
            except range_download.DownloadError as e:
                result["error"] = e

        t = threading.Thread(target=run)
        t.start()
        time.sleep(0.3)
        os.utime(path, (time.time() + 100, time.time() + 100))  # a new version: a new ETag
        t.join(timeout=30)
        assert "digest" not in result
        assert "changed" in str(result["error"])


class _Misranging(http.server.BaseHTTPRequestHandler):
    """Serves the bytes of `data` by ranges, with the ETag `etag(n)` for its
    n-th answer (HEAD the 0th), and answers each range with
    `answer(start, end)`: (first, last, total) for its Content-Range, the
    body being data[first:last + 1]. A request whose If-Match is not the
    current ETag is refused with 412, as by nginx."""

    data = b""
    answer = None
    answers = 0

    @staticmethod
    def etag(n):
        return '"v1"'

    def current_etag(self):
        tag = self.etag(type(self).answers)
        type(self).answers += 1
        return tag

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.send_response(200)
        self.send_header("Content-Length", str(len(self.data)))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("ETag", self.current_etag())
        self.end_headers()

    def do_GET(self):
        tag = self.current_etag()
        if self.headers.get("If-Match", tag) != tag or tag.startswith("W/") and "If-Match" in self.headers:
            self.send_response(412)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        start, end = (int(n) for n in re.fullmatch(r"bytes=(\d+)-(\d+)", self.headers["Range"]).groups())
        first, last, total = type(self).answer(start, end)
        body = self.data[first : last + 1]
        self.send_response(206)
        self.send_header("Content-Range", f"bytes {first}-{last}/{total}")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("ETag", tag)
        self.end_headers()
        self.wfile.write(body)


@contextlib.contextmanager
def _served(handler):
    """An HTTP server on 127.0.0.1 for handler while the block runs; yields its URL of /f."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/f"
    finally:
        server.shutdown()
        server.server_close()


@pytest.mark.parametrize("answer, says", [
    # Every range answered from the start of the file.
    (lambda start, end: (0, end - start, 3 << 20), "were asked for"),
    # The right bytes, but of a file of another length.
    (lambda start, end: (start, end, (3 << 20) + 1), "changed"),
])
def test_a_range_sent_from_elsewhere_is_an_error(tmp_path, answer, says):
    data = os.urandom(3 << 20)
    handler = type("Handler", (_Misranging,), {"data": data, "answer": staticmethod(answer)})
    with _served(handler) as url, pytest.raises(range_download.DownloadError, match=says):
        range_download.download(url, tmp_path / "out", connections=2, piece_size=1 << 20)


def test_a_range_sent_short_is_asked_for_again(tmp_path):
    data = os.urandom(3 << 20)
    # At most 100 KiB an answer, from where it was asked for.
    handler = type("Handler", (_Misranging,), {
        "data": data, "answer": staticmethod(lambda start, end: (start, min(end, start + 102399), len(data)))})
    with _served(handler) as url:
        d = range_download.download(url, tmp_path / "out", connections=2, piece_size=1 << 20,
                                    retry_pause=0)
    assert d == tavik.tavik256(data).digest()
    assert (tmp_path / "out").read_bytes() == data


@pytest.mark.parametrize("etag, says", [
    # A weak ETag, which no If-Match matches: compared on each answer instead.
    (lambda n: 'W/"v1"', None),
    # The same, the file replaced after the third answer.
    (lambda n: 'W/"v1"' if n < 3 else 'W/"v2"', "changed"),
])
def test_a_weak_etag_is_compared_on_each_answer(tmp_path, etag, says):
    data = os.urandom(3 << 20)
    handler = type("Handler", (_Misranging,), {
        "data": data, "etag": staticmethod(etag),
        "answer": staticmethod(lambda start, end: (start, end, len(data)))})
    with _served(handler) as url:
        if says is None:
            d = range_download.download(url, tmp_path / "out", connections=1, piece_size=1 << 20)
            assert d == tavik.tavik256(data).digest()
        else:
            with pytest.raises(range_download.DownloadError, match=says):
                range_download.download(url, tmp_path / "out", connections=1, piece_size=1 << 20)

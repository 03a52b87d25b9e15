#!/usr/bin/env python3
"""Downloads a file with parallel HTTP range requests and verifies it as the
pieces arrive: no second pass over the file.

    python3 range_download.py URL OUTPUT [--connections 4] [--expect HEX]

Each connection asks for one range at a time (Range: bytes=A-B, with
If-Match on the server's ETag, and each answer's ETag compared with it, so
a file that changes on the server is an error, not a mix of two versions),
and takes the bytes of an answer only from the offset asked for, as its
Content-Range must say. Every block that arrives is written at
its offset and added to a tavik.Assembler, which hashes it at once, in
whatever order the blocks come; the digest of the whole is there when the
last block is. A connection that fails mid-range (a reset, a server
restart) re-asks for what it has not received, after a pause, until a
deadline: the blocks already added stay added.

Prints the digest as taviksum does ("HEX  OUTPUT"); with --expect, exits 1
when it differs.
"""

import argparse
import http.client
import os
import queue
import re
import sys
import threading
import time
import urllib.parse

import tavik

BLOCK = 256 << 10  # bytes read from a response at a time


class DownloadError(Exception):
    pass


def _connect(url):
    parts = urllib.parse.urlsplit(url)
    if parts.scheme == "https":
        return http.client.HTTPSConnection(parts.hostname, parts.port, timeout=30)
    if parts.scheme == "http":
        return http.client.HTTPConnection(parts.hostname, parts.port, timeout=30)
    raise DownloadError(f"{url}: only http and https URLs are supported")


def _target(url):
    parts = urllib.parse.urlsplit(url)
    return (parts.path or "/") + (f"?{parts.query}" if parts.query else "")


def probe(url):
    """The file's length and ETag, from a HEAD request."""
    conn = _connect(url)
    try:
        conn.request("HEAD", _target(url))
        response = conn.getresponse()
        response.read()
        if response.status != 200:
            raise DownloadError(f"{url}: HEAD answered {response.status} {response.reason}")
        length = response.getheader("Content-Length")
        if length is None or response.getheader("Accept-Ranges", "") != "bytes":
            raise DownloadError(f"{url}: the server does not serve byte ranges")
        return int(length), response.getheader("ETag")
    finally:
        conn.close()


def download(url, output, *, connections=4, piece_size=8 << 20, algorithm="tavik256",
             deadline_seconds=120.0, retry_pause=0.2, on_retry=None):
    """Downloads url into the file `output`; returns its digest (bytes).
    on_retry(start, end, error), if given, is told of each range asked for
    again after a failure.

    Raises DownloadError when the server refuses, the file changes, or a
    range cannot be had before the deadline."""
    length, etag = probe(url)
    assembler = tavik.Assembler(algorithm, length)
    ranges = queue.SimpleQueue()
    for start in range(0, length, piece_size):
        ranges.put((start, min(length, start + piece_size)))
    deadline = time.monotonic() + deadline_seconds
    failures = []
    fd = os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)

    def fetch(conn, start, end):
        """Reads [start, end) into the file and the assembler; returns the
        offset reached, which is end unless the connection broke."""
        headers = {"Range": f"bytes={start}-{end - 1}"}
        # A weak ETag never matches If-Match; the ETag of each answer is
        # compared with it below instead.
        if etag and not etag.startswith("W/"):
            headers["If-Match"] = etag
        conn.request("GET", _target(url), headers=headers)
        response = conn.getresponse()
        if response.status == 412:
            raise DownloadError(f"{url}: the file changed on the server during the download")
        if response.status != 206:
            raise DownloadError(f"{url}: a range request answered {response.status} {response.reason}")
        # The bytes sent are placed where the server says they are from,
        # which must be where they were asked for (fewer is a short answer,
        # asked for again); another total length is another file.
        sent = re.fullmatch(r"bytes (\d+)-(\d+)/(\d+|\*)", response.getheader("Content-Range", ""))
        if sent is None or int(sent[1]) != start or int(sent[2]) < start:
            raise DownloadError(f"{url}: bytes {start}-{end - 1} were asked for, the server sent "
                                f"{response.getheader('Content-Range')!r}")
        if sent[3] != str(length) or response.getheader("ETag", etag) != etag:
            raise DownloadError(f"{url}: the file changed on the server during the download "
                                f"(length {length} and ETag {etag} at the start, a range has "
                                f"{sent[3]} and {response.getheader('ETag')})")
        last = min(end, int(sent[2]) + 1)
        buffer = bytearray(BLOCK)
        view = memoryview(buffer)
        at = start
        while at < last:
            n = response.readinto(view[: min(BLOCK, last - at)])
            if n == 0:
                break
            os.pwrite(fd, view[:n], at)
            assembler.add(at, view[:n])
            at += n
        return at

    def worker():
        conn = None
        while not failures:
            try:
                start, end = ranges.get_nowait()
            except queue.Empty:
                break
            while start < end and not failures:
                try:
                    conn = conn or _connect(url)
                    start = fetch(conn, start, end)
                    if start < end:
                        raise ConnectionError("the response ended early")
                except DownloadError as e:
                    failures.append(e)
                except (OSError, http.client.HTTPException) as e:
                    if conn:
                        conn.close()
                    conn = None
                    if time.monotonic() > deadline:
                        failures.append(DownloadError(f"{url}: gave up on bytes {start}-{end}: {e}"))
                    else:
                        if on_retry:
                            on_retry(start, end, e)
                        time.sleep(retry_pause)
        if conn:
            conn.close()

    try:
        threads = [threading.Thread(target=worker) for _ in range(max(1, connections))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if failures:
            raise failures[0]
        return assembler.digest()  # ValueError, naming the gap, if bytes are missing
    finally:
        os.close(fd)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("url")
    ap.add_argument("output")
    ap.add_argument("--connections", type=int, default=4)
    ap.add_argument("--algorithm", choices=["tavik256", "tavik128"], default="tavik256")
    ap.add_argument("--expect", help="the digest the file must have, in hex")
    args = ap.parse_args(argv)
    try:
        digest = download(args.url, args.output, connections=args.connections,
                          algorithm=args.algorithm)
    except (DownloadError, ValueError, OSError) as e:
        print(f"range_download: {e}", file=sys.stderr)
        return 1
    print(f"{digest.hex()}  {args.output}")
    if args.expect is not None and digest.hex() != args.expect.lower():
        print(f"range_download: {args.output}: the digest differs from the one expected",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

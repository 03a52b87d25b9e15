"""Debian's nginx on 127.0.0.1, serving one folder with byte ranges, run
with a configuration written here: start(), stop() (a kill of the master
and its workers, as a crash would), start() again on the same port. The
tests of the range download and of tavik.dask, and their benchmarks, all
start their servers through it."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
from pathlib import Path

NGINX = shutil.which("nginx") or shutil.which("nginx", path="/usr/sbin:/sbin")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _answers(port):
    with socket.socket() as s:
        s.settimeout(0.5)
        return s.connect_ex(("127.0.0.1", port)) == 0


class Nginx:
    """root: the folder served. limit_rate: nginx's per-response rate
    ("256k"), or None. workers: nginx's worker processes. prefix: where the
    configuration, logs and temporary files go (a new folder, removed by
    close(), when None)."""

    def __init__(self, root, *, limit_rate=None, workers=2, prefix=None):
        if NGINX is None:
            raise RuntimeError("nginx is not installed (Debian package nginx)")
        self.root = Path(root)
        self.own_prefix = prefix is None
        self.prefix = Path(tempfile.mkdtemp(prefix="tavik-nginx-") if prefix is None else prefix)
        self.prefix.mkdir(parents=True, exist_ok=True)
        self.limit_rate = limit_rate
        self.workers = workers
        self.port = None
        self.process = None

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def _write_config(self):
        rate = f"limit_rate {self.limit_rate};" if self.limit_rate else ""
        # As root the workers run as root too, so they read what a test
        # wrote into its private folders.
        user = "user root;" if os.geteuid() == 0 else ""
        p = self.prefix
        temp = "\n".join(f"  {k}_temp_path {p}/{k};" for k in
                         ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        (p / "nginx.conf").write_text(f"""
{user}
daemon off;
worker_processes {self.workers};
pid {p}/nginx.pid;
error_log {p}/error.log;
events {{ worker_connections 64; }}
http {{
  access_log off;
  default_type application/octet-stream;
  sendfile on;
{temp}
  server {{
    listen 127.0.0.1:{self.port};
    root {self.root};
    {rate}
  }}
}}
""")

    def start(self, timeout=10, attempts=3):
        """Starts nginx and waits until it answers; the first start picks a
        free port (another one when it was taken in between), a restart
        keeps it."""
        first = self.port is None
        for attempt in range(attempts if first else 1):
            if first:
                self.port = free_port()
            self._write_config()
            self.process = subprocess.Popen(
                [NGINX, "-p", str(self.prefix), "-e", str(self.prefix / "error.log"),
                 "-c", str(self.prefix / "nginx.conf")],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                start_new_session=True)
            until = time.monotonic() + timeout
            while self.process.poll() is None and time.monotonic() < until:
                if _answers(self.port):
                    return self
                time.sleep(0.02)
            failed = self.process.poll() is not None
            why = self.process.stderr.read().decode() if failed else "no answer in time"
            self.stop()
            if not failed or attempt == attempts - 1 or not first:
                raise RuntimeError(f"nginx did not start: {why}")
        return self

    def stop(self):
        """Kills the master and its workers at once, as a crash would."""
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=10)
        self.process = None

    def close(self):
        self.stop()
        if self.own_prefix:
            shutil.rmtree(self.prefix, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()

"""Debian's nginx on 127.0.0.1, serving one folder with byte ranges, run
by a test with a configuration the test writes: start(), stop() (a kill,
as a crash would), start() again on the same port."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.request
from pathlib import Path

NGINX = shutil.which("nginx") or "/usr/sbin/nginx"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Nginx:
    def __init__(self, root, *, limit_rate=None):
        if not os.path.exists(NGINX):
            raise RuntimeError("nginx is not installed (Debian package nginx)")
        self.root = Path(root)
        self.port = free_port()
        self.prefix = Path(tempfile.mkdtemp(prefix="tavik-nginx-"))
        rate = f"limit_rate {limit_rate};" if limit_rate else ""
        # As root the workers run as root too, so they read what the test
        # wrote into its private folders.
        user = "user root;" if os.geteuid() == 0 else ""
        temp = self.prefix
        (self.prefix / "nginx.conf").write_text(f"""
{user}
daemon off;
worker_processes 2;
pid {temp}/nginx.pid;
error_log {temp}/error.log;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path {temp}/body;
  proxy_temp_path {temp}/proxy;
  fastcgi_temp_path {temp}/fastcgi;
  uwsgi_temp_path {temp}/uwsgi;
  scgi_temp_path {temp}/scgi;
  sendfile on;
  server {{
    listen 127.0.0.1:{self.port};
    root {self.root};
    {rate}
  }}
}}
""")
        self.process = None
        self.url = f"http://127.0.0.1:{self.port}"

    def start(self, timeout=10):
        self.process = subprocess.Popen(
            [NGINX, "-p", str(self.prefix), "-e", str(self.prefix / "error.log"),
             "-c", str(self.prefix / "nginx.conf")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            start_new_session=True)
        until = time.monotonic() + timeout
        while time.monotonic() < until:
            if self.process.poll() is not None:
                raise RuntimeError(f"nginx exited: {self.process.stderr.read().decode()}")
            try:
                urllib.request.urlopen(self.url + "/", timeout=1).close()
                return self
            except urllib.error.HTTPError:
                return self  # it answers, even if the folder has no index
            except OSError:
                time.sleep(0.05)
        self.stop()
        raise RuntimeError("nginx did not answer in time")

    def stop(self):
        """Kills the master and its workers at once, as a crash would."""
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(timeout=10)
        self.process = None

    def close(self):
        self.stop()
        shutil.rmtree(self.prefix, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()

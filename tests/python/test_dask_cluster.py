"""python -m tavik --scheduler on a cluster started as a user starts one:
`dask scheduler` and three `dask worker` processes on 127.0.0.1."""

import subprocess
import sys

import pytest

from conftest import patterned, required_path
from dask_parts import WAIT, command_cluster, nginx

MiB = 1 << 20


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    root = tmp_path_factory.mktemp("files")
    names = {"empty": 0, "small": 1000, "parts.bin": 3 * MiB + 5, "with space": 77,
             "new\nline": 5, "back\\slash": 6}
    for i, (name, size) in enumerate(names.items()):
        (root / name).write_bytes(patterned(size, seed=20 + i))
    return root, sorted(names)


@pytest.fixture(scope="module")
def scheduler(tmp_path_factory):
    with command_cluster(tmp_path_factory.mktemp("cluster"), workers=3) as address:
        yield address


def tavik(*args, cwd=None, **kwargs):
    return subprocess.run([sys.executable, "-m", "tavik", *args], capture_output=True,
                          cwd=cwd, timeout=WAIT, **kwargs)


def taviksum(*args, cwd=None):
    return subprocess.run([required_path("TAVIKSUM"), *args], capture_output=True, cwd=cwd,
                          timeout=WAIT)


@pytest.mark.parametrize("options, ours_only", [([], []), (["-a", "128", "--tag"], ["--progress"])])
def test_lines_equal_taviksum(scheduler, files, options, ours_only):
    root, names = files
    ours = tavik("--scheduler", scheduler, "--part-size", "1M", *options, *ours_only, *names,
                 cwd=root)
    assert ours.returncode == 0, ours.stderr
    assert ours.stdout == taviksum(*options, *names, cwd=root).stdout
    # Dask's progress bar goes to standard error, never among the lines.
    assert (b"100% Completed" in ours.stderr) == bool(ours_only)


def test_http_urls_and_unreadable_ones(scheduler, files, tmp_path):
    root, names = files
    with nginx(tmp_path / "nginx", root) as server:
        urls = [f"{server.url}/parts.bin", f"{server.url}/missing", str(root / "small")]
        ours = tavik("--scheduler", scheduler, "--part-size", str(MiB), *urls)
    assert ours.returncode == 1
    digests = taviksum("parts.bin", "small", cwd=root).stdout.split(b"\n")
    assert ours.stdout == b"".join([
        digests[0].replace(b"parts.bin", urls[0].encode()) + b"\n",
        digests[1].replace(b"small", urls[2].encode()) + b"\n"])
    assert ours.stderr == f"python -m tavik: {urls[1]}: No such file or directory\n".encode()


def test_check_lists(scheduler, files, tmp_path):
    root, names = files
    good = tmp_path / "good.sums"
    good.write_bytes(taviksum(*names, cwd=root).stdout + taviksum("--tag", "-a", "128", "small",
                                                                   cwd=root).stdout)
    result = tavik("--scheduler", scheduler, "-c", str(good), cwd=root)
    assert result.returncode == 0, result.stderr
    # Names with a newline or a backslash are escaped as taviksum escapes them.
    assert result.stdout == taviksum("-c", str(good), cwd=root).stdout
    assert result.stdout.count(b": OK\n") == len(names) + 1
    assert b"\\new\\nline: OK\n" in result.stdout
    # The list from standard input.
    piped = tavik("--scheduler", scheduler, "-c", cwd=root, input=good.read_bytes())
    assert (piped.returncode, piped.stdout) == (0, result.stdout)
    # No standard input at all: a message and status 1, as from taviksum.
    closed = subprocess.run(["sh", "-c", 'exec "$@" <&-', "sh", sys.executable, "-m", "tavik",
                             "--scheduler", scheduler, "-c", "-"], capture_output=True, timeout=WAIT)
    assert (closed.returncode, closed.stdout) == (1, b"")
    assert closed.stderr == b"python -m tavik: standard input: Bad file descriptor\n"
    # A digest changed, a line broken and a file gone: taviksum's report.
    bad = tmp_path / "bad.sums"
    lines = good.read_bytes().split(b"\n")
    lines[0] = (b"0" if lines[0][:1] != b"0" else b"1") + lines[0][1:]
    lines[1] = b"not a checksum line"
    bad.write_bytes(b"\n".join(lines) + taviksum("small", cwd=root).stdout.replace(b"small",
                                                                                 b"gone"))
    ours = tavik("--scheduler", scheduler, "-c", str(bad), cwd=root)
    theirs = taviksum("-c", str(bad), cwd=root)
    assert (ours.returncode, ours.stdout) == (theirs.returncode, theirs.stdout) == (
        1, theirs.stdout)
    assert b"FAILED open or read" in ours.stdout
    warnings = [line.split(b": ", 1)[1] for line in theirs.stderr.splitlines()
                if b"WARNING" in line]
    assert [line.split(b": ", 1)[1] for line in ours.stderr.splitlines()
            if b"WARNING" in line] == warnings


def test_standard_input_and_a_cluster_without_workers(files, tmp_path):
    root, names = files
    refused = tavik("--scheduler", "tcp://127.0.0.1:1", "-", cwd=root)
    assert refused.returncode == 1 and b"cannot read standard input" in refused.stderr
    with command_cluster(tmp_path, workers=0) as address:
        alone = tavik("--scheduler", address, "--timeout", "1", "small", cwd=root)
    assert alone.returncode == 1 and alone.stdout == b""
    assert f"the scheduler at {address} has no worker".encode() in alone.stderr

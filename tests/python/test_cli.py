"""python -m tavik prints the lines taviksum prints."""

import os
import signal
import subprocess
import sys

import pytest

from conftest import patterned, required_path


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, check=False, **kwargs)


@pytest.fixture
def files(tmp_path):
    names = {
        "empty": b"",
        "short.txt": b"abc\n",
        "blocks.bin": patterned(3 * (1 << 20) + 5, seed=3),
        "with space": b"x" * 100,
        "back\\slash": b"y",
        "new\nline": b"z" * 9,
    }
    for name, data in names.items():
        (tmp_path / name).write_bytes(data)
    return tmp_path, sorted(names)


@pytest.mark.parametrize("options", [[], ["-a", "128"], ["--tag"], ["-a", "128", "--tag"]])
def test_same_lines_as_taviksum(files, options):
    directory, names = files
    taviksum = run([required_path("TAVIKSUM"), *options, *names], cwd=directory)
    ours = run([sys.executable, "-m", "tavik", *options, *names], cwd=directory)
    assert taviksum.returncode == 0, taviksum.stderr
    assert ours.returncode == 0, ours.stderr
    assert ours.stdout == taviksum.stdout
    # One line per file: the name with a newline is escaped.
    assert ours.stdout.count(b"\n") == len(names)


def test_standard_input_and_missing_files(files):
    directory, _ = files
    data = patterned(70000, seed=5)
    for args in ([], ["-"]):
        taviksum = run([required_path("TAVIKSUM"), *args], input=data)
        ours = run([sys.executable, "-m", "tavik", *args], input=data)
        assert ours.stdout == taviksum.stdout != b""
    taviksum = run([required_path("TAVIKSUM"), "short.txt", "missing"], cwd=directory)
    ours = run([sys.executable, "-m", "tavik", "short.txt", "missing"], cwd=directory)
    assert ours.returncode == taviksum.returncode == 1
    assert ours.stdout == taviksum.stdout
    assert b"missing: No such file or directory" in ours.stderr


def test_closed_standard_input_as_taviksum(files):
    directory, _ = files
    for args in ([], ["-", "short.txt"]):
        # The shell closes standard input before the command runs.
        shell = ["sh", "-c", 'exec "$@" <&-', "sh"]
        taviksum = run([*shell, required_path("TAVIKSUM"), *args], cwd=directory)
        ours = run([*shell, sys.executable, "-m", "tavik", *args], cwd=directory)
        assert ours.returncode == taviksum.returncode == 1
        assert ours.stdout == taviksum.stdout
        assert ours.stderr == b"python -m tavik: -: Bad file descriptor\n"
        assert taviksum.stderr == b"taviksum: -: Bad file descriptor\n"


def with_stdout(kind, command, cwd):
    """command run with its standard output full, closed, or a pipe whose
    reader has gone; returns (status, stderr)."""
    if kind == "full":
        with open("/dev/full", "wb") as full:
            result = subprocess.run(command, stdout=full, stderr=subprocess.PIPE, cwd=cwd)
    elif kind == "closed":
        result = subprocess.run(["sh", "-c", 'exec "$@" >&-', "sh", *command],
                                stderr=subprocess.PIPE, cwd=cwd)
    else:
        reader, writer = os.pipe()
        os.close(reader)
        try:
            result = subprocess.run(command, stdout=writer, stderr=subprocess.PIPE, cwd=cwd)
        finally:
            os.close(writer)
    return result.returncode, result.stderr


@pytest.mark.parametrize(
    "kind, status, message",
    [
        ("full", 1, b"write error: No space left on device\n"),
        ("closed", 1, b"write error: Bad file descriptor\n"),
        ("broken pipe", -signal.SIGPIPE, b""),
    ],
)
def test_output_errors_as_taviksum(files, kind, status, message):
    directory, names = files
    taviksum = with_stdout(kind, [required_path("TAVIKSUM"), *names], directory)
    ours = with_stdout(kind, [sys.executable, "-m", "tavik", *names], directory)
    assert taviksum == (status, b"taviksum: " + message if message else b"")
    assert ours == (status, b"python -m tavik: " + message if message else b"")


def test_check_mode_is_refused_clearly(files):
    directory, names = files
    for option in ("-c", "--check"):
        result = run([sys.executable, "-m", "tavik", option, "SUMS"], cwd=directory)
        assert result.returncode == 1
        assert result.stdout == b""
        assert b"prints checksum lines only; check them with taviksum -c" in result.stderr
    # A usage error has taviksum's status too.
    assert run([sys.executable, "-m", "tavik", "--no-such-option"]).returncode == 1

"""python -m tavik [-a 256|128] [--tag] [FILE]...: checksum lines of files.

A thin wrapper that prints the lines taviksum prints for the same options
(the "HEX  NAME" format, or "TAVIK256 (NAME) = HEX" with --tag); standard
input is read for "-" or when no file is given. It prints lines only:
checking them (-c) is taviksum's, the full tool. As there, a failed write
to standard output ends in "write error" and status 1, and a reader that
closes the pipe ends the program quietly.

With --scheduler ADDRESS the files (paths or fsspec URLs) are hashed on
that Dask cluster instead (tavik.dask), and -c LIST checks the lines of
the lists there.
"""

import argparse
import errno
import os
import signal
import sys

from . import tavik128, tavik256
from ._parallel import parallel_file_digest


def format_line(hexdigest, name, algorithm=256, tag=False):
    """The checksum line of one file, with its newline, as bytes.

    name is bytes. A name holding a newline, carriage return or backslash is
    written with \\n, \\r and \\\\, and its line starts with a backslash.
    """
    escaped = any(c in name for c in b"\n\r\\")
    if escaped:
        name = name.replace(b"\\", b"\\\\").replace(b"\n", b"\\n").replace(b"\r", b"\\r")
    digits = hexdigest.encode("ascii")
    if tag:
        line = b"TAVIK%d (%s) = %s\n" % (algorithm, name, digits)
    else:
        line = b"%s  %s\n" % (digits, name)
    return b"\\" + line if escaped else line


PROG = "python -m tavik"


class _Parser(argparse.ArgumentParser):
    """argparse with the exit status of taviksum's usage errors, 1."""

    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(1, f"{PROG}: {message}\nTry '{PROG} --help' for more information.\n")


def _byte_count(text):
    """A count of bytes with an optional suffix K, M, G or T (powers of 1024)."""
    scale = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30, "T": 1 << 40}.get(text[-1:].upper(), 1)
    digits = text[:-1] if scale > 1 else text
    if not digits.isdigit():
        raise argparse.ArgumentTypeError(f"invalid byte count: {text!r}")
    return int(digits) * scale


def _parse(argv):
    parser = _Parser(
        prog=PROG,
        description="Print TAVIK256 or TAVIK128 checksums of files "
        "(lines only: taviksum -c checks them). With --scheduler, files and URLs "
        "are hashed on that Dask cluster, and -c checks lists there.",
    )
    parser.add_argument("-a", "--algorithm", type=int, choices=(256, 128))
    parser.add_argument("--tag", action="store_true", help='lines "TAVIK256 (NAME) = HEX"')
    parser.add_argument("-c", "--check", action="store_true",
                        help="with --scheduler: check the lines of the FILEs; else use taviksum -c")
    cluster = parser.add_argument_group("on a Dask cluster")
    cluster.add_argument("--scheduler", metavar="ADDRESS",
                         help="hash on the cluster of this scheduler (tcp://HOST:PORT)")
    cluster.add_argument("--part-size", type=_byte_count, metavar="BYTES",
                         help="bytes per range read by one task, K, M or G for KiB, MiB "
                         "or GiB (default 64M)")
    cluster.add_argument("--timeout", type=float, default=10.0, metavar="SECONDS",
                         help="to reach the scheduler and find a worker (default 10)")
    cluster.add_argument("--progress", action="store_true",
                         help="Dask's progress bar on standard error")
    parser.add_argument("files", nargs="*", metavar="FILE", help='files to hash ("-": stdin)')
    args = parser.parse_args(argv)
    # With -c, lines of the other variant count as improperly formatted.
    args.algorithm_given = args.algorithm is not None
    args.algorithm = args.algorithm or 256
    if args.check and args.scheduler is None:
        parser.error("-c: this module prints checksum lines only; check them with "
                     "taviksum -c, or on a Dask cluster with --scheduler")
    if args.scheduler is None and (args.part_size is not None or args.progress):
        parser.error("--part-size and --progress go with --scheduler")
    return args


def _silence_stdout():
    """Points standard output at /dev/null, so that the interpreter's own
    flush at exit neither fails again nor prints a traceback."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    os.close(devnull)


def _on_cluster(args):
    from .dask._command import WriteError
    from .dask._command import main as cluster_main

    try:
        if sys.stdout is None:
            raise WriteError(os.strerror(9))  # EBADF
        return cluster_main(PROG, args, sys.stdout.buffer)
    except BrokenPipeError:
        _silence_stdout()
        return 1
    except WriteError as e:
        _silence_stdout()
        print(f"{PROG}: write error: {e}", file=sys.stderr)
        return 1


def main(argv=None):
    args = _parse(argv)
    if args.scheduler is not None:
        return _on_cluster(args)
    constructor = tavik128 if args.algorithm == 128 else tavik256
    # A closed standard output leaves sys.stdout None.
    out = sys.stdout.buffer if sys.stdout is not None else None
    write_error = None if out is not None else os.strerror(9)  # EBADF
    status = 0
    for name in args.files or ["-"]:
        try:
            if name == "-":
                # A closed standard input leaves sys.stdin None.
                if sys.stdin is None:
                    raise OSError(errno.EBADF, os.strerror(errno.EBADF))
                h = parallel_file_digest(sys.stdin.buffer, constructor)
            else:
                h = parallel_file_digest(name, constructor)
        except OSError as e:
            print(f"{PROG}: {name}: {e.strerror or e}", file=sys.stderr)
            status = 1
            continue
        if write_error is not None:
            continue
        # Each line as soon as its file is done, as taviksum writes it.
        try:
            out.write(format_line(h.hexdigest(), os.fsencode(name), args.algorithm, args.tag))
            out.flush()
        except BrokenPipeError:
            # Only where SIGPIPE is ignored (main() called in a program of
            # its own); run as a command, SIGPIPE ends the process first.
            _silence_stdout()
            return 1
        except OSError as e:
            write_error = e.strerror or str(e)
            _silence_stdout()
    if write_error is not None:
        print(f"{PROG}: write error: {write_error}", file=sys.stderr)
        return 1
    return status


if __name__ == "__main__":
    # Like the checksum commands, end quietly by SIGPIPE when the reader of
    # standard output goes away (Python ignores the signal by default).
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())

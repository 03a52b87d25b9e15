"""python -m tavik --scheduler ADDRESS: checksum lines of files hashed on
a running Dask cluster, and checks of such lines (-c)."""

import contextlib
import errno
import os
import re
import sys

from ._files import digest_graph, plan_futures
from ._plan import check_part_size

_TAGGED = re.compile(rb"TAVIK(256|128) \((.*)\) ?= ?([0-9A-Fa-f]+)")
_UNTAGGED = re.compile(rb"([0-9A-Fa-f]+)(?:  | \*| )(.*)")
_UNESCAPES = {b"\\n": b"\n", b"\\r": b"\r", b"\\\\": b"\\"}


def parse_check_line(line):
    """(bits, name, hex) of one checksum line (bytes, without its newline);
    "skip" for an empty or comment line; None when improperly formatted."""
    if line.endswith(b"\r"):
        line = line[:-1]
    line = line.lstrip(b" \t")
    if not line or line.startswith(b"#"):
        return "skip"
    escaped = line.startswith(b"\\")
    if escaped:
        line = line[1:]
    tagged = _TAGGED.fullmatch(line)
    if tagged:
        bits, name, digits = int(tagged[1]), tagged[2], tagged[3]
        if len(digits) != bits:
            return None
    else:
        untagged = _UNTAGGED.fullmatch(line)
        if not untagged or len(untagged[1]) not in (256, 128):
            return None
        digits, name = untagged[1], untagged[2]
        bits = len(digits)
    if not name:
        return None
    if escaped:
        pieces = re.split(rb"(\\.)", name)
        if any(p.startswith(b"\\") and p not in _UNESCAPES for p in pieces) or name.endswith(b"\\"):
            return None
        name = b"".join(_UNESCAPES.get(p, p) for p in pieces)
    return bits, name, digits.decode("ascii").lower()


def _escaped(name):
    """(name with \\n, \\r and \\\\ escaped, whether it was)."""
    if not any(c in name for c in b"\n\r\\"):
        return name, False
    return name.replace(b"\\", b"\\\\").replace(b"\n", b"\\n").replace(b"\r", b"\\r"), True


def _reason(error, url):
    """The message for a file that could not be hashed, naming it once."""
    if isinstance(error, OSError) and error.strerror and error.filename is not None:
        return f"{url}: {error.strerror}"
    text = str(error) or type(error).__name__
    return text if text.startswith(f"{url}:") else f"{url}: {text}"


class WriteError(Exception):
    """Standard output could not be written; the reason is the message."""


class Run:
    """One command run: the client, its options and its output."""

    def __init__(self, prog, client, args, out):
        self.prog, self.client, self.args, self.out = prog, client, args, out
        self.part_size = args.part_size
        self.status = 0

    def error(self, message):
        print(f"{self.prog}: {message}", file=sys.stderr)
        self.status = 1

    def digests(self, jobs):
        """Yields (index, digest or exception) for (url, algorithm) jobs in
        order, each as soon as it and those before it are done."""
        plans = plan_futures(self.client, [url for url, _ in jobs])
        graphs = []
        for future, (url, algorithm) in zip(plans, jobs):
            try:
                graphs.append(digest_graph(future.result(), self.part_size, algorithm))
            except Exception as e:
                graphs.append(e)
        pending = [g for g in graphs if not isinstance(g, Exception)]
        futures = iter(self.client.compute(pending)) if pending else iter(())
        if self.args.progress and pending:
            from distributed import progress

            computed = list(futures)
            with contextlib.redirect_stdout(sys.stderr):
                progress(computed, scheduler=self.client.scheduler.address)
                print(file=sys.stderr)
            futures = iter(computed)
        for index, graph in enumerate(graphs):
            if isinstance(graph, Exception):
                yield index, graph
                continue
            future = next(futures)
            try:
                yield index, future.result()
            except Exception as e:
                yield index, e
            future.release()

    def write(self, data):
        try:
            self.out.write(data)
            self.out.flush()
        except BrokenPipeError:
            raise
        except OSError as e:
            raise WriteError(e.strerror or str(e)) from None

    def print_lines(self, urls):
        algorithm = f"tavik{self.args.algorithm}"
        for index, result in self.digests([(u, algorithm) for u in urls]):
            url = urls[index]
            if isinstance(result, Exception):
                self.error(_reason(result, url))
                continue
            name, escaped = _escaped(os.fsencode(url))
            if self.args.tag:
                line = b"TAVIK%d (%s) = %s\n" % (self.args.algorithm, name, result.hex().encode())
            else:
                line = b"%s  %s\n" % (result.hex().encode(), name)
            self.write(b"\\" + line if escaped else line)

    def check_lists(self, lists):
        for listed in lists:
            self.check_list(listed)

    def check_list(self, listed):
        shown = "standard input" if listed == "-" else listed
        try:
            if listed == "-":
                # A closed standard input leaves sys.stdin None.
                if sys.stdin is None:
                    raise OSError(errno.EBADF, os.strerror(errno.EBADF))
                text = sys.stdin.buffer.read()
            else:
                with open(listed, "rb") as f:
                    text = f.read()
        except OSError as e:
            self.error(f"{shown}: {e.strerror or e}")
            return
        entries, improper = [], 0
        for line in text.split(b"\n"):
            parsed = parse_check_line(line)
            if parsed == "skip":
                continue
            if parsed is None or (self.args.algorithm_given and parsed[0] != self.args.algorithm):
                improper += 1
                continue
            if parsed[1] == b"-":
                improper += 1  # a cluster cannot read this command's standard input
                continue
            entries.append(parsed)
        if not entries:
            self.error(f"{shown}: no properly formatted checksum lines found")
            return
        unreadable = mismatched = 0
        jobs = [(os.fsdecode(name), f"tavik{bits}") for bits, name, _ in entries]
        for index, result in self.digests(jobs):
            bits, name, expected = entries[index]
            shown_name, escaped = _escaped(name)
            prefix = b"\\" if escaped else b""
            if isinstance(result, Exception):
                unreadable += 1
                print(f"{self.prog}: {_reason(result, jobs[index][0])}", file=sys.stderr)
                self.write(prefix + shown_name + b": FAILED open or read\n")
            elif result.hex() != expected:
                mismatched += 1
                self.write(prefix + shown_name + b": FAILED\n")
            else:
                self.write(prefix + shown_name + b": OK\n")
        for count, one, many in (
            (improper, "line is improperly formatted", "lines are improperly formatted"),
            (unreadable, "listed file could not be read", "listed files could not be read"),
            (mismatched, "computed checksum did NOT match", "computed checksums did NOT match"),
        ):
            if count:
                print(f"{self.prog}: WARNING: {count} {one if count == 1 else many}",
                      file=sys.stderr)
        if unreadable or mismatched:
            self.status = 1


def connect(address, timeout):
    """A client of the scheduler at address with at least one worker;
    OSError with the reason when there is none within timeout seconds."""
    from distributed import Client

    try:
        client = Client(address, timeout=timeout, set_as_default=False)
    except (OSError, TimeoutError) as e:
        raise OSError(f"cannot reach the scheduler at {address} within {timeout:g} s "
                      f"({type(e).__name__}: {e})") from None
    try:
        client.wait_for_workers(1, timeout=timeout)
    except (TimeoutError, OSError):
        client.close()
        raise OSError(f"the scheduler at {address} has no worker "
                      f"(none joined within {timeout:g} s)") from None
    return client


def main(prog, args, out):
    """The command's exit status for parsed arguments; lines go to out."""
    try:
        args.part_size = check_part_size(args.part_size)
    except ValueError as e:
        print(f"{prog}: --part-size: {e}", file=sys.stderr)
        return 1
    if not args.check and ("-" in args.files or not args.files):
        print(f"{prog}: --scheduler: a cluster cannot read standard input; name files or URLs",
              file=sys.stderr)
        return 1
    try:
        client = connect(args.scheduler, args.timeout)
    except OSError as e:
        print(f"{prog}: {e}", file=sys.stderr)
        return 1
    with client:
        run = Run(prog, client, args, out)
        if args.check:
            run.check_lists(args.files or ["-"])
        else:
            run.print_lines(args.files)
    return run.status

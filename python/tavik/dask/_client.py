"""The distributed client a call runs on: the one given, else the current
one, else a local cluster of worker processes for the length of the call."""

import contextlib
import sys


@contextlib.contextmanager
def client_for(client):
    """Yields the client to compute on; a local cluster started here is
    closed when the block ends, whatever happened in it."""
    from distributed import Client, LocalCluster, default_client

    if client is None:
        try:
            client = default_client()
        except ValueError:  # no current client
            pass
    if client is not None:
        yield client
        return
    with LocalCluster(processes=True, threads_per_worker=1, dashboard_address=None) as cluster:
        with Client(cluster) as local:
            yield local


def gather(client, collections, progress=False):
    """The computed values of Dask collections on client, in order; with
    progress, Dask's text progress bar on standard error meanwhile."""
    futures = client.compute(list(collections))
    try:
        if progress:
            from distributed import progress as progress_bar

            with contextlib.redirect_stdout(sys.stderr):
                progress_bar(futures, scheduler=client.scheduler.address)
                print(file=sys.stderr)
        return client.gather(futures)
    finally:
        for f in futures:
            f.release()

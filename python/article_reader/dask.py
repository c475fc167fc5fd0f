"""Bulk extraction on a Dask cluster: files, folders and WARC archives, one task per file or archive.

    >>> from dask.distributed import Client
    >>> import article_reader.dask
    >>> client = Client("tcp://scheduler.example:8786")          # or Client() for this machine
    >>> articles = article_reader.dask.extract_paths(["pages/", "crawl.warc.gz"], client=client)
    >>> articles.filter(lambda a: a.get("date", "").startswith("2005")).count().compute()

Each element of the bag is one article as a dict: ``source`` (the file's path, or the record's
WARC-Target-URI), ``title``, ``time``, ``date`` (YYYY-MM-DD or None) and ``body``. An input that
cannot be read (a missing file, a page over the size limit, the rest of a corrupt archive) gives
``{"source": ..., "error": reason}`` in its place, so one bad file does not stop a run.

Paths are read by the workers: on a cluster of several machines they must name the same files on
every machine (a shared file system), and folders are listed by a worker when a client is given.

As a command it writes the same JSON Lines as ``article-extract --json`` over the same inputs,
in the order the tasks finish:

    python3 -m article_reader.dask --scheduler local --workers 2 pages/ crawl.warc.gz -o out.jsonl
    python3 -m article_reader.dask --scheduler tcp://scheduler.example:8786 pages/ -o out.jsonl

Failed inputs are named on standard error, one line each, and make the exit status 1.
"""

import argparse
import os
import sys

import dask.bag

from . import _native

__all__ = ["extract_paths", "main"]


def _tasks_of(path):
    """One task per page file or archive: a folder becomes its page files, in the reader's walk order."""
    if os.path.isdir(path):
        return [("walk-failed", entry, failure) if failure else ("input", entry, "")
                for entry, failure in _native._pages_in_folder(path)]
    return [("input", path, "")]


def _expand(paths, client):
    tasks = []
    for path in paths:
        if client is not None:
            tasks.extend(client.submit(_tasks_of, path, pure=False).result())
        else:
            tasks.extend(_tasks_of(path))
    return tasks


def _results(task):
    """(source, article or None, failure) for each page of one task, streamed from the file or archive."""
    kind, path, failure = task
    if kind == "walk-failed":
        yield path, None, failure
        return
    yield from _native._read_inputs([path])


def _dicts(tasks):
    for task in tasks:
        for source, article, failure in _results(task):
            record = {"source": source}
            if article is not None:  # a fetch cut short still gives what arrived, with its failure
                record.update(article.to_dict())
            if failure:
                record["error"] = failure
            yield record


def _json_lines(tasks):
    """The JSON line of each article, and each failure as (source, reason)."""
    lines, failures = [], []
    for task in tasks:
        for source, article, failure in _results(task):
            if article is not None:
                lines.append(_native._json_line(source, article))
            if failure:
                failures.append((source, failure))
    return [(lines, failures)]


def _bag_of_tasks(paths, client):
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    paths = [os.fspath(p) for p in paths]
    if "-" in paths or b"-" in paths:
        raise ValueError("standard input (-) cannot be read by the workers of a cluster")
    tasks = _expand(paths, client)
    if not tasks:
        return dask.bag.from_sequence([], npartitions=1)
    return dask.bag.from_sequence(tasks, partition_size=1)


def extract_paths(paths, client=None):
    """A dask.bag of article dicts from files, folders and WARC archives (.warc, .warc.gz).

    One task per page file or archive; an archive's records are read one after another inside its
    task, never held whole. Folders give their *.html, *.htm and *.shtml files, walked as the
    command-line reader walks them. With a client, folders are listed on a worker. Computing the
    bag uses the default scheduler, which is the client once one exists.
    """
    return _bag_of_tasks(paths, client).map_partitions(_dicts)


def _write(client, bag, out):
    """Writes each task's lines as it finishes; returns the failures."""
    from distributed import as_completed

    failures = []
    futures = client.compute(bag.map_partitions(_json_lines).to_delayed())
    for future in as_completed(futures):
        for lines, failed in future.result():
            out.writelines(lines)
            failures.extend(failed)
        future.release()
    return failures


def main(argv=None):
    """The command: python3 -m article_reader.dask --scheduler ADDRESS|local [--workers N] INPUT... -o OUT."""
    parser = argparse.ArgumentParser(
        prog="python3 -m article_reader.dask",
        description="Reads the articles out of pages, folders and WARC archives on a Dask cluster and "
        "writes them as JSON Lines, as article-extract --json does.",
    )
    parser.add_argument("--scheduler", required=True, metavar="ADDRESS|local",
                        help="the address of a running Dask scheduler (tcp://host:8786), or local to start "
                        "a cluster of worker processes on this machine")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="local: the number of worker processes (default: one per core); an address: "
                        "wait until the cluster has N workers")
    parser.add_argument("-o", "--output", required=True, metavar="OUT.jsonl", help="where the JSON Lines go")
    parser.add_argument("inputs", nargs="+", metavar="INPUT",
                        help="a page file, a folder of pages, or a .warc / .warc.gz archive")
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    if "-" in args.inputs:
        parser.error("standard input (-) cannot be read by the workers of a cluster")

    from distributed import Client, LocalCluster

    if args.scheduler == "local":
        workers = args.workers or os.cpu_count() or 1
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    else:
        cluster = None
        client = Client(args.scheduler)
        if args.workers:
            client.wait_for_workers(args.workers)
    try:
        bag = _bag_of_tasks(args.inputs, client)
        with open(args.output, "w", encoding="utf-8", newline="\n") as out:
            failures = _write(client, bag, out)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    for source, reason in failures:
        # Shown as the command-line reader shows names: a name's control bytes cannot steer the terminal
        # or forge a line, and a password is ***.
        print(f"article_reader.dask: {_native._name_for_terminal(source)}: {reason}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    # Run as the package's own module, so the workers find its functions by name rather than in a
    # __main__ they do not have.
    from article_reader.dask import main as _main

    sys.exit(_main())

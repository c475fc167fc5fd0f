"""Bulk extraction on a Dask cluster: files, folders and WARC archives, in tasks of many pages each.

    >>> from dask.distributed import Client
    >>> import article_reader.dask
    >>> client = Client("tcp://scheduler.example:8786")          # or Client() for this machine
    >>> articles = article_reader.dask.extract_paths(["pages/", "crawl.warc.gz"], client=client)
    >>> articles.filter(lambda a: a.get("date", "").startswith("2005")).count().compute()

Each element of the bag is one article as a dict: ``source`` (the file's path, or the record's
WARC-Target-URI), ``title``, ``time``, ``date`` (YYYY-MM-DD or None) and ``body``. An input that
cannot be read (a missing file, a page over the size limit, the rest of a corrupt archive) gives
``{"source": ..., "error": reason}`` in its place, so one bad file does not stop a run.

The inputs are planned into tasks by bytes: page files are gathered, in the reader's order, into tasks
of about ``task_size`` bytes (and at most ``task_pages`` pages); each archive is a task of its own. A
task reads and extracts its pages in the compiled module with the interpreter's lock released, so a
worker's threads run side by side.

Paths are read by the workers: on a cluster of several machines they must name the same files on
every machine (a shared file system), and folders and input lists are read by a worker when a client
is given.

As a command it writes the same JSON Lines as ``article-extract --json`` over the same inputs, to
standard output or to ``-o FILE``, in the order the tasks finish or, with ``--ordered``, in the order
of the inputs. The lines leave the workers in chunks of about a megabyte as they are made, and are
written as they arrive:

    python3 -m article_reader.dask --scheduler local --workers 2 pages/ crawl.warc.gz > out.jsonl
    python3 -m article_reader.dask --scheduler tcp://scheduler.example:8786 pages/ -o out.jsonl

Failed inputs are named on standard error, one line each; a summary line ends the run. The exit
status is 0 when every input was read, 1 when some failed, 2 for a usage error.
"""

import argparse
import os
import sys
import tempfile
import time
import uuid

import dask.bag

from . import _native

__all__ = ["DEFAULT_TASK_PAGES", "DEFAULT_TASK_SIZE", "extract_paths", "main", "plan_tasks"]

PROGRAM = "article_reader.dask"

# A task of 32 MiB of pages keeps a worker busy for about half a second on one core, which makes the
# cluster's cost per task (scheduling, a few messages) vanish beside the extraction; the page cap keeps
# a folder of tiny pages from becoming one task of a hundred thousand files.
DEFAULT_TASK_SIZE = 32 * 1024 * 1024
DEFAULT_TASK_PAGES = 2000
# A small input is cut finer, so that every worker thread gets a few tasks and none idles at the end
# while another finishes a large one; never below this.
_SMALLEST_TASK_SIZE = 1024 * 1024
_TASKS_PER_THREAD = 4

# The results of a task leave its worker in chunks of about this many bytes of JSON Lines (one article
# more at most) or pages, so a worker holds little of them, an archive of a gigabyte included.
CHUNK_BYTES = 1024 * 1024
_CHUNK_PAGES = 1000
# Chunks on their way to the command, waiting in the scheduler; a worker with more to send waits.
_CHUNKS_IN_FLIGHT = 16

# The reader's own limits on a line of an input list: the longest that names an input, and how far past
# that a line's end is looked for.
_MAX_LIST_LINE = 1 << 16
_MAX_DROPPED_LINE = 64 << 20
_LIST_PIECE = 1 << 16
# Addresses go in tasks of their own, this many to a task: each task fetches its slice of a list
# politely (a few connections to a host, kept alive, retries), as article-extract fetches a list.
_TASK_ADDRESSES = 256

# --- Planning -------------------------------------------------------------------------------------------
#
# A unit is one input as the reader takes it: ("file", path, bytes), ("archive", path, bytes),
# ("address", address, 0), or ("failed", name, reason) for an input known to have failed before it is
# read (a folder that cannot be listed, an input list that cannot be read, a line a list may not hold).


def _size(path):
    try:
        return os.stat(path).st_size
    except OSError:
        return 0  # the reading will say why


def _folder_units(folder):
    for entry, failure in _native._pages_in_folder(folder):
        yield ("failed", entry, failure) if failure else ("file", entry, _size(entry))


def _named_units(name):
    """An input named on the command line: a folder is walked before anything else is asked of it."""
    kind = _native._input_kind(name)
    if kind == "address":
        yield ("address", name, 0)
    elif os.path.isdir(name):
        yield from _folder_units(name)
    elif kind == "archive":
        yield ("archive", name, _size(name))
    else:
        yield ("file", name, _size(name))


def _listed_units(name):
    """An input named by a line of an input list, classified as the reader does it there."""
    if name == "-":
        yield ("failed", name, "standard input cannot be named inside an input list")
        return
    kind = _native._input_kind(name)
    if kind == "address":
        yield ("address", name, 0)
    elif kind == "archive":
        yield ("archive", name, _size(name))
    elif os.path.isdir(name):
        yield from _folder_units(name)
    else:
        yield ("file", name, _size(name))


def _list_units(list_name):
    """The inputs an input list names, read as the reader reads it: one per line, blank lines and lines
    beginning with # skipped, spaces around a line ignored. A line that cannot name an input (too long,
    holding a NUL) is a failure of the list and the lines after it still count; a list that cannot be
    read is a failure after the lines read before the fault."""
    if os.path.isdir(list_name):
        yield ("failed", list_name, "is a directory")
        return
    try:
        lines = open(list_name, "rb")
    except OSError as error:
        yield ("failed", list_name, os.strerror(error.errno) if error.errno else str(error))
        return
    with lines:
        number = 0
        while True:
            try:
                line = lines.readline(_MAX_LIST_LINE + 1)
            except OSError as error:
                yield ("failed", list_name, os.strerror(error.errno) if error.errno else str(error))
                return
            if not line:
                return
            number += 1
            text = line[:-1] if line.endswith(b"\n") else line
            if len(text) > _MAX_LIST_LINE:
                # The rest of the line is passed over, up to its end, which must come within a bound: a
                # list that never ends its line (a binary file) fails there instead of being read for ever.
                dropped = len(text)
                while not line.endswith(b"\n"):
                    line = lines.readline(_LIST_PIECE)
                    if not line:
                        break
                    dropped += len(line)
                    if dropped > _MAX_DROPPED_LINE and not line.endswith(b"\n"):
                        yield ("failed", list_name,
                               f"line {number} is longer than {_MAX_LIST_LINE} bytes and has no end within "
                               f"{_MAX_DROPPED_LINE >> 20} MiB; the rest of the list is not read")
                        return
                yield ("failed", list_name, f"line {number} is longer than {_MAX_LIST_LINE} bytes")
                continue
            text = text.strip()
            if not text or text.startswith(b"#"):
                continue
            if b"\0" in text:
                yield ("failed", list_name, f"line {number} holds a NUL byte")
                continue
            yield from _listed_units(os.fsdecode(text))


def _units(inputs, input_lists):
    for name in inputs:
        yield from _named_units(name)
    for list_name in input_lists:
        yield from _list_units(list_name)


def _grouped(units, task_size, task_pages):
    """Tasks of consecutive units: page files gathered up to task_size bytes or task_pages inputs (a file
    larger than task_size alone), each archive alone, addresses in slices of their own."""
    tasks, current, size = [], [], 0
    for unit in units:
        addresses = bool(current) and current[-1][0] == "address"
        if current and (unit[0] == "address") != addresses:
            tasks.append(tuple(current))
            current, size = [], 0
        if unit[0] == "address":
            if len(current) >= _TASK_ADDRESSES:
                tasks.append(tuple(current))
                current = []
            current.append(unit)
            continue
        if unit[0] == "archive":
            if current:
                tasks.append(tuple(current))
                current, size = [], 0
            tasks.append((unit,))
            continue
        weight = unit[2] if unit[0] == "file" else 0
        if current and (size + weight > task_size or len(current) >= task_pages):
            tasks.append(tuple(current))
            current, size = [], 0
        current.append(unit)
        size += weight
    if current:
        tasks.append(tuple(current))
    return tasks


def plan_tasks(inputs, input_lists=(), task_size=DEFAULT_TASK_SIZE, task_pages=DEFAULT_TASK_PAGES, threads=None):
    """The inputs planned into tasks, in the reader's order: a list of tasks, each a tuple of units
    (kind, name, bytes or reason) with kind "file", "archive", "address" or "failed".

    Folders are walked and input lists read here, so this runs where the files are. With threads (the
    cluster's worker threads), page files of a small input are cut into smaller tasks, down to 1 MiB,
    so that each thread gets a few.
    """
    if task_size < 1 or task_pages < 1:
        raise ValueError("task_size and task_pages must be at least 1")
    units = list(_units([os.fspath(p) for p in inputs], [os.fspath(p) for p in input_lists]))
    if threads:
        page_bytes = sum(unit[2] for unit in units if unit[0] == "file")
        fair = -(-page_bytes // (threads * _TASKS_PER_THREAD))
        task_size = min(task_size, max(_SMALLEST_TASK_SIZE, fair))
    return _grouped(units, task_size, task_pages)


def _plan(paths, input_lists, client, task_size, task_pages, threads):
    if client is not None:
        return client.submit(plan_tasks, paths, input_lists, task_size, task_pages, threads, pure=False).result()
    return plan_tasks(paths, input_lists, task_size, task_pages, threads)


def _paths_of(paths):
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    paths = [os.fsdecode(p) for p in paths]
    if "-" in paths:
        raise ValueError("standard input (-) cannot be read by the workers of a cluster")
    return paths


def _threads_of(client):
    if client is None:
        return os.cpu_count() or 1
    return sum(client.nthreads().values()) or 1


# --- Running a task ---------------------------------------------------------------------------------------


def _runs(task):
    """The task as runs the reader reads one after another: a list of names, or one failed unit."""
    names = []
    for kind, name, detail in task:
        if kind == "failed":
            if names:
                yield names
                names = []
            yield (name, detail)
        else:
            names.append(name)
    if names:
        yield names


def _dicts(tasks):
    for task in tasks:
        for run in _runs(task):
            if isinstance(run, tuple):
                yield {"source": run[0], "error": run[1]}
                continue
            for source, article, failure in _native._read_inputs(run):
                record = {"source": source}
                if article is not None:  # a fetch cut short still gives what arrived, with its failure
                    record.update(article.to_dict())
                if failure:
                    record["error"] = failure
                yield record


def extract_paths(paths, client=None, *, task_size=DEFAULT_TASK_SIZE, task_pages=DEFAULT_TASK_PAGES):
    """A dask.bag of article dicts from files, folders and WARC archives (.warc, .warc.gz).

    One partition per task: page files gathered up to about task_size bytes (at most task_pages
    files), each archive alone, its records read one after another inside the task, never held whole.
    Folders give their *.html, *.htm and *.shtml files, walked as the command-line reader walks them.
    With a client, folders are listed on a worker. Computing the bag uses the default scheduler, which
    is the client once one exists.
    """
    tasks = _plan(_paths_of(paths), (), client, task_size, task_pages, _threads_of(client))
    if not tasks:
        return dask.bag.from_sequence([], npartitions=1)
    return dask.bag.from_sequence(tasks, partition_size=1).map_partitions(_dicts)


_streams = {}


def _stream(name):
    """The worker's end of the command's result stream, opened once per worker process."""
    stream = _streams.get(name)
    if stream is None:
        from distributed import Queue

        stream = _streams[name] = Queue(name)
    return stream


def _forget_stream(name):
    """Lets the scheduler drop the stream once the command is done with it (it counts its users)."""
    stream = _streams.pop(name, None)
    if stream is not None:
        stream.close()


def _run_task(task, stream_name, index, chunk_bytes=CHUNK_BYTES):
    """Runs one task on a worker. Its JSON lines and failures go to the command in chunks as they are
    made, each {"task", "seq", "lines", "failures", "pages", "bytes"}; the last one also carries "last"
    and the archive records skipped. Names travel as bytes, which any file name is."""
    stream = _stream(stream_name)
    seq = 0
    lines, failures, pages, size = [], [], 0, 0
    held = 0
    skipped = [0, 0, 0]

    def send(last=False):
        nonlocal seq, lines, failures, pages, size, held
        chunk = {"task": index, "seq": seq, "lines": b"".join(lines), "failures": failures,
                 "pages": pages, "bytes": size}
        if last:
            chunk["last"] = True
            chunk["skipped"] = skipped
        stream.put(chunk)
        seq += 1
        lines, failures, pages, size, held = [], [], 0, 0, 0

    for run in _runs(task):
        if isinstance(run, tuple):
            failures.append((os.fsencode(run[0]), run[1]))
            pages += 1
            continue
        results = _native._read_inputs(run)
        while True:
            text, failed, read, read_bytes = results._next_chunk(max(1, chunk_bytes - held),
                                                                 max(1, _CHUNK_PAGES - pages))
            if not read:
                break
            lines.append(text)
            failures.extend((os.fsencode(source), reason) for source, reason in failed)
            pages += read
            size += read_bytes
            held += len(text)
            if held >= chunk_bytes or pages >= _CHUNK_PAGES:
                send()
        for i, count in enumerate(results._skipped):
            skipped[i] += count
    send(last=True)
    return seq


# --- The command ---------------------------------------------------------------------------------------


class _Report:
    """Standard error during a run: failure lines, the progress line on a terminal, the summary."""

    def __init__(self, err, show_progress, total):
        self.err = err
        self.show = show_progress
        self.total = total
        self.started = time.monotonic()
        self.done = self.failed = self.bytes = 0
        self.skipped = [0, 0, 0]
        self.drawn = False
        self.last_draw = 0.0

    def _clear(self):
        if self.drawn:
            self.err.write("\r\033[K")
            self.drawn = False

    def line(self, text):
        self._clear()
        self.err.write(text + "\n")
        self.err.flush()

    def failure(self, source, reason):
        # Shown as the command-line reader shows names: a name's control bytes cannot steer the terminal
        # or forge a line, and a password is ***.
        self.line(f"{PROGRAM}: {_native._name_for_terminal(source)}: {reason}")

    def tick(self, force=False):
        if not self.show:
            return
        now = time.monotonic()
        if not force and now - self.last_draw < 0.25:
            return
        self.last_draw = now
        seconds = max(now - self.started, 1e-3)
        shown = f"{PROGRAM}: {self.done}" + (f"/{self.total}" if self.total is not None else "")
        shown += f" pages, {self.done / seconds:.1f} pages/s, {self.bytes / 1e6 / seconds:.1f} MB/s"
        if self.failed:
            shown += f", {self.failed} failed"
        self.err.write("\r\033[K" + shown)
        self.err.flush()
        self.drawn = True

    def finish(self, summary):
        self._clear()
        self.err.flush()
        if not summary:
            return
        seconds = time.monotonic() - self.started
        skipped = f"{sum(self.skipped)} archive records skipped"
        if sum(self.skipped):
            why = [f"{count} {what}" for count, what in zip(self.skipped, ("not responses", "not HTML", "not 2xx"))
                   if count]
            skipped += f" ({', '.join(why)})"
        self.line(f"{PROGRAM}: {self.done - self.failed} pages read, {self.failed} failed, {skipped}, "
                  f"{seconds:.1f} s")


class _OutputFailed(Exception):
    pass


class _Waiting:
    """The lines of tasks that finished before their turn, with --ordered: held in memory up to a budget
    shared by all of them, the rest in one temporary file, so the command's memory stays bounded whatever
    order the tasks finish in."""

    BUDGET = 16 * CHUNK_BYTES

    def __init__(self):
        self.held = 0
        self.file = None
        self.parts = {}  # task -> [bytes, or (offset, length) in the file]
        self.failures = {}  # task -> [(source, reason)]

    def add(self, index, lines, failures):
        parts = self.parts.setdefault(index, [])
        self.failures.setdefault(index, []).extend(failures)
        if not lines:
            return
        if self.held + len(lines) <= self.BUDGET:
            parts.append(lines)
            self.held += len(lines)
            return
        if self.file is None:
            self.file = tempfile.TemporaryFile()
        offset = self.file.seek(0, os.SEEK_END)
        self.file.write(lines)
        parts.append((offset, len(lines)))

    def take(self, index):
        """The task's waiting lines, a block at a time, and then its failures."""
        for part in self.parts.pop(index, []):
            if isinstance(part, bytes):
                self.held -= len(part)
                yield part
                continue
            offset, length = part
            while length:
                self.file.seek(offset)
                block = self.file.read(min(length, CHUNK_BYTES))
                if not block:
                    raise OSError(f"the temporary file of waiting lines ended {length} bytes early")
                offset += len(block)
                length -= len(block)
                yield block

    def take_failures(self, index):
        return self.failures.pop(index, [])

    def close(self):
        if self.file is not None:
            self.file.close()


class _Writer:
    """Writes the chunks as they arrive, or with ordered in the order of the tasks (the chunks of a task
    whose turn has not come wait in _Waiting)."""

    def __init__(self, out, out_name, report, ordered, tasks):
        self.out = out
        self.out_name = out_name
        self.report = report
        self.ordered = ordered
        self.expected = [0] * tasks  # the next chunk of each task; an earlier one is a repeat of a retried task
        self.closed = [False] * tasks
        self.waiting = _Waiting()
        self.turn = 0
        self.open = tasks

    def _write(self, data):
        try:
            self.out.write(data)
        except OSError as error:
            raise _OutputFailed(f"{PROGRAM}: {self.out_name}: {error.strerror or error}") from None

    def _emit(self, lines, failures):
        if lines:
            self._write(lines)
        for source, reason in failures:
            self.report.failure(source, reason)

    def take(self, chunk):
        index = chunk["task"]
        if self.closed[index] or chunk["seq"] != self.expected[index]:
            return
        self.expected[index] += 1
        report = self.report
        report.done += chunk["pages"]
        report.failed += len(chunk["failures"])
        report.bytes += chunk["bytes"]
        if not self.ordered or index == self.turn:
            self._emit(chunk["lines"], chunk["failures"])
        else:
            self.waiting.add(index, chunk["lines"], chunk["failures"])
        if chunk.get("last"):
            for i, count in enumerate(chunk["skipped"]):
                report.skipped[i] += count
            self.close(index)

    def close(self, index, failure=None):
        """The task is over: its last chunk came, or it failed (failure: (source, reason))."""
        if self.closed[index]:
            return
        self.closed[index] = True
        self.open -= 1
        if failure is not None:
            self.report.failed += 1
            self.report.done += 1
            if self.ordered and index != self.turn:
                self.waiting.add(index, b"", [(os.fsencode(failure[0]), failure[1])])
            else:
                self.report.failure(*failure)
        if not self.ordered:
            return
        while self.turn < len(self.closed) and self.closed[self.turn]:
            self.turn += 1
            if self.turn < len(self.closed):
                # The task whose turn it is now: what waited of it is written, the rest goes straight out.
                for block in self.waiting.take(self.turn):
                    self._write(block)
                self._emit(b"", self.waiting.take_failures(self.turn))
        if self.open == 0:
            self.waiting.close()


def _task_failure(task, error):
    """(source, reason) of a task that failed as a whole: named by its first input."""
    more = len(task) - 1
    along = f" (with {more} more input{'s' if more > 1 else ''} of its task)" if more else ""
    return task[0][1], f"the task failed{along}: {error}"


def _run_tasks(client, tasks, writer, report):
    """Runs the tasks and hands each chunk to the writer as it arrives."""
    from distributed import Queue

    stream_name = f"article-reader-{uuid.uuid4().hex}"
    stream = Queue(stream_name, client=client, maxsize=_CHUNKS_IN_FLIGHT)
    futures = client.map(_run_task, tasks, [stream_name] * len(tasks), range(len(tasks)), pure=False)
    running = dict(enumerate(futures))
    try:
        while writer.open:
            try:
                chunks = [stream.get(timeout=0.25)]
            except TimeoutError:
                chunks = []
            if chunks:
                chunks += stream.get(batch=True)
            for chunk in chunks:
                writer.take(chunk)
            for index, future in list(running.items()):
                if not future.done():
                    continue
                del running[index]
                if future.status == "finished":
                    future.release()
                    continue
                # Whatever the task sent before it failed is in the stream already.
                for chunk in stream.get(batch=True):
                    writer.take(chunk)
                try:
                    error = future.exception()
                    reason = f"{type(error).__name__}: {error}"
                except Exception as cancelled:  # noqa: BLE001 (a cancelled future raises here)
                    reason = type(cancelled).__name__
                future.release()
                writer.close(index, _task_failure(tasks[index], reason))
            report.tick()
    finally:
        for future in running.values():
            future.cancel()
        try:
            client.run(_forget_stream, stream_name)
            stream.close()
        except Exception:  # noqa: BLE001 (a cluster that is going away keeps nothing anyway)
            pass


def _local_cluster(workers, processes, dashboard):
    """A cluster on this machine that listens on the loopback interface only: its scheduler, nannies and
    workers, and the HTTP endpoints Dask serves beside them, which would otherwise take every interface.
    The dashboard is served only when asked for, on the address given."""
    import logging

    from distributed import Nanny, Scheduler, SpecCluster, Worker
    from distributed.system import MEMORY_LIMIT

    loopback = "127.0.0.1"
    http = dashboard if dashboard is not None else f"{loopback}:0"
    protocol = "tcp://" if processes else "inproc://"
    scheduler = {"cls": Scheduler,
                 "options": {"protocol": protocol, "dashboard": dashboard is not None, "dashboard_address": http}}
    if processes:
        scheduler["options"].update(host=loopback, port=0)
    options = {"nthreads": 1 if processes else workers, "dashboard": False, "dashboard_address": f"{loopback}:0",
               "protocol": protocol, "silence_logs": logging.WARN}
    if processes:
        options.update(host=loopback, memory_limit=MEMORY_LIMIT // workers)
        spec = {i: {"cls": Nanny, "options": options} for i in range(workers)}
    else:
        options.update(memory_limit=0)
        spec = {0: {"cls": Worker, "options": options}}
    return SpecCluster(workers=spec, scheduler=scheduler, silence_logs=logging.WARN)


def _size_value(text):
    """A size in bytes, or with a unit K, M or G (powers of 1024), as the reader takes --max-page-size."""
    units = {"": 1, "K": 1024, "M": 1024 ** 2, "G": 1024 ** 3}
    value = text.strip().upper().removesuffix("B").removesuffix("I")
    unit = value[-1:] if value[-1:] in units else ""
    try:
        number = int(value[: len(value) - len(unit)]) * units[unit]
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text} is not a size (bytes, or a number with K, M or G)") from None
    if number < 1:
        raise argparse.ArgumentTypeError("must be at least 1")
    return number


def _positive(text):
    try:
        number = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text} is not a number") from None
    if number < 1:
        raise argparse.ArgumentTypeError("must be at least 1")
    return number


def _parser():
    parser = argparse.ArgumentParser(
        prog=f"python3 -m {PROGRAM}",
        description="Reads the articles out of pages, folders and WARC archives on a Dask cluster and "
        "writes them as JSON Lines, as article-extract --json does.",
    )
    parser.add_argument("--scheduler", required=True, metavar="ADDRESS|local",
                        help="the address of a running Dask scheduler (tcp://host:8786), or local to start "
                        "a cluster on this machine, which listens on the loopback interface only")
    parser.add_argument("--workers", type=_positive, metavar="N",
                        help="local: the number of workers (default: one per core); an address: wait until "
                        "the cluster has N workers")
    kind = parser.add_mutually_exclusive_group()
    kind.add_argument("--threads", dest="processes", action="store_false", default=None,
                      help="local: the workers are threads of this command's process (the default: the "
                      "extraction runs without the interpreter's lock, and nothing is copied between processes)")
    kind.add_argument("--processes", dest="processes", action="store_true",
                      help="local: each worker is a process of its own")
    parser.add_argument("--dashboard", metavar="ADDRESS",
                        help="local: serve Dask's dashboard on ADDRESS (127.0.0.1:8787; :8787 is every "
                        "interface); without it there is none")
    parser.add_argument("-o", "--output", metavar="OUT.jsonl",
                        help="where the JSON Lines go (default: standard output)")
    parser.add_argument("--input-list", action="append", default=[], metavar="FILE",
                        help="a file naming one input per line (a page file, a folder, an archive or a web "
                        "address); blank lines and lines beginning with # are skipped. May be given more than "
                        "once; read after the INPUTs. Addresses are fetched in slices of 256 a task, each "
                        "politely (2 connections a host, kept alive, retries), as article-extract fetches")
    parser.add_argument("--ordered", action="store_true",
                        help="write the articles in the order of the inputs (default: as tasks finish)")
    parser.add_argument("--task-size", type=_size_value, default=DEFAULT_TASK_SIZE, metavar="SIZE",
                        help="about this many bytes of page files per task, in bytes or with K, M, G "
                        "(default 32M; a small input is cut finer so every worker gets a few tasks); an "
                        "archive is one task whatever its size")
    parser.add_argument("--task-pages", type=_positive, default=DEFAULT_TASK_PAGES, metavar="N",
                        help=f"at most N page files per task (default {DEFAULT_TASK_PAGES})")
    progress = parser.add_mutually_exclusive_group()
    progress.add_argument("--progress", action="store_true", help="show the progress line on standard error")
    progress.add_argument("--no-progress", action="store_true",
                          help="never show the progress line (by default it shows when standard error is a "
                          "terminal)")
    parser.add_argument("inputs", nargs="*", metavar="INPUT",
                        help="a page file, a folder of pages, or a .warc / .warc.gz archive")
    return parser


def main(argv=None):
    """The command: python3 -m article_reader.dask --scheduler ADDRESS|local [options] INPUT... [-o OUT]."""
    parser = _parser()
    args = parser.parse_args(argv)
    if not args.inputs and not args.input_list:
        parser.error("name at least one INPUT or --input-list")
    if "-" in args.inputs or "-" in args.input_list:
        parser.error("standard input (-) cannot be read by the workers of a cluster")
    if args.scheduler != "local" and (args.dashboard is not None or args.processes is not None):
        parser.error("--dashboard, --processes and --threads are for --scheduler local")

    started = time.monotonic()
    if args.output is not None:
        try:
            out = open(args.output, "wb")
        except OSError as error:
            print(f"{PROGRAM}: {args.output}: {error.strerror or error}", file=sys.stderr)
            return 1
        out_name = args.output
    else:
        out = sys.stdout.buffer
        out_name = "standard output"

    from distributed import Client

    cluster = None
    status = 0
    try:
        if args.scheduler == "local":
            workers = args.workers or os.cpu_count() or 1
            cluster = _local_cluster(workers, args.processes is True, args.dashboard)
            client = Client(cluster)
        else:
            client = Client(args.scheduler)
            if args.workers:
                client.wait_for_workers(args.workers)
    except (OSError, TimeoutError, RuntimeError) as error:  # unreachable, or a cluster that cannot start
        print(f"{PROGRAM}: {args.scheduler}: {error}", file=sys.stderr)
        if cluster is not None:
            cluster.close()
        return 1
    try:
        tasks = _plan(args.inputs, args.input_list, client, args.task_size, args.task_pages, _threads_of(client))
        units = [unit for task in tasks for unit in task]
        countable = not args.input_list and not any(unit[0] == "archive" for unit in units)
        total = len(units) if countable else None
        show = args.progress or (not args.no_progress and total != 1 and sys.stderr.isatty())
        report = _Report(sys.stderr, show, total)
        report.started = started
        writer = _Writer(out, out_name, report, args.ordered, len(tasks))
        try:
            _run_tasks(client, tasks, writer, report)
            out.flush()
        except _OutputFailed as failure:
            report.line(str(failure))
            status = 1
        except OSError as error:
            report.line(f"{PROGRAM}: {out_name}: {error.strerror or error}")
            status = 1
        if report.failed:
            status = 1
        report.finish(total != 1)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
        if args.output is not None:
            try:
                out.close()
            except OSError:
                status = 1
    if status and args.output is None:
        # Standard output may be a closed pipe: nothing more is written to it, also not at exit.
        try:
            sys.stdout.flush()
        except OSError:
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    return status


if __name__ == "__main__":
    # Run as the package's own module, so the workers find its functions by name rather than in a
    # __main__ they do not have.
    from article_reader.dask import main as _main

    sys.exit(_main())

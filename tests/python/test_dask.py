"""Web archives from Python, and bulk runs through Dask against the command-line reader's JSON Lines."""

import gzip
import io
import json
import os
import socket
import subprocess
import sys
import time

import dask
import pytest

import article_reader
import article_reader.dask
from conftest import run_reader


def warc_record(kind, uri, block):
    head = (
        f"WARC/1.0\r\nWARC-Type: {kind}\r\nWARC-Target-URI: {uri}\r\n"
        f"WARC-Date: 2024-05-01T00:00:00Z\r\nContent-Type: application/http; msgtype={kind}\r\n"
        f"Content-Length: {len(block)}\r\n\r\n"
    ).encode()
    return head + block + b"\r\n\r\n"


def http_response(page, content_type="text/html; charset=gbk"):
    return f"HTTP/1.1 200 OK\r\nContent-Type: {content_type}\r\nContent-Length: {len(page)}\r\n\r\n".encode() + page


@pytest.fixture(scope="module")
def archive(tmp_path_factory, corpus):
    """A crawl-style archive (one gzip member per record) of twenty corpus pages, with a request record
    and an image response among them, which are not pages."""
    pages = {f"http://news.example/{i}.html": page for i, (_, page) in enumerate(corpus[:20])}
    records = [warc_record("request", "http://news.example/0.html", b"GET /0.html HTTP/1.1\r\n\r\n")]
    records += [warc_record("response", uri, http_response(page)) for uri, page in pages.items()]
    records.insert(5, warc_record("response", "http://news.example/logo.png", http_response(b"\x89PNG", "image/png")))
    path = tmp_path_factory.mktemp("warc") / "crawl.warc.gz"
    path.write_bytes(b"".join(gzip.compress(r) for r in records))
    return path, pages


def test_read_warc_gives_the_pages_of_an_archive(archive):
    path, pages = archive
    records = article_reader.read_warc(str(path))
    assert dict(records) == pages
    assert records.skipped == 2


def test_a_truncated_archive_gives_its_pages_then_a_warc_error(archive, tmp_path):
    path, pages = archive
    whole = gzip.decompress(path.read_bytes())
    cut = tmp_path / "cut.warc"
    cut.write_bytes(whole[: len(whole) - 100])
    got = []
    with pytest.raises(article_reader.WarcError) as raised:
        for uri, payload in article_reader.read_warc(cut):
            got.append(uri)
    assert got == list(pages)[:-1]
    assert raised.value.path == str(cut) and "offset" in raised.value.reason
    with pytest.raises(article_reader.WarcError):
        list(article_reader.read_warc(tmp_path / "missing.warc"))


def reader_records(*inputs):
    """What article-extract --json writes for the inputs, its lines sorted."""
    return sorted(run_reader("--json", *map(str, inputs), check=False).decode().splitlines())


def test_extract_paths_gives_the_reader_s_articles_as_dicts(corpus, archive, tmp_path):
    path, _ = archive
    folder = str(corpus[0][0]).rsplit("/", 1)[0]
    missing = tmp_path / "missing.html"
    with dask.config.set(scheduler="sync"):
        got = article_reader.dask.extract_paths([folder, path, missing]).compute()
    expected = [json.loads(line) for line in reader_records(folder, path)]
    assert sorted(got[:-1], key=lambda r: r["source"]) == sorted(expected, key=lambda r: r["source"])
    assert got[-1]["source"] == str(missing) and got[-1]["error"]


def test_the_command_on_a_local_cluster_writes_the_reader_s_json_lines(corpus, archive, tmp_path):
    path, _ = archive
    folder = str(corpus[0][0]).rsplit("/", 1)[0]
    out = tmp_path / "out.jsonl"
    done = subprocess.run(
        [sys.executable, "-m", "article_reader.dask", "--scheduler", "local", "--workers", "2",
         folder, str(path), "-o", str(out)],
        capture_output=True, text=True, timeout=600,
    )
    assert done.returncode == 0, done.stderr
    assert sorted(out.read_text(encoding="utf-8").splitlines()) == reader_records(folder, path)

    missing = tmp_path / "missing.html"
    done = subprocess.run(
        [sys.executable, "-m", "article_reader.dask", "--scheduler", "local", "--workers", "1",
         str(corpus[0][0]), str(missing), "-o", str(out)],
        capture_output=True, text=True, timeout=600,
    )
    assert done.returncode == 1
    assert f"article_reader.dask: {missing}: " in done.stderr
    assert sorted(out.read_text(encoding="utf-8").splitlines()) == reader_records(corpus[0][0])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_the_command_joins_a_cluster_started_with_dask_scheduler_and_dask_worker(corpus, tmp_path):
    address = f"tcp://127.0.0.1:{free_port()}"
    port = address.rsplit(":", 1)[1]
    started = []
    try:
        started.append(subprocess.Popen(
            [sys.executable, "-m", "dask", "scheduler", "--host", "127.0.0.1", "--port", port, "--no-dashboard"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=tmp_path))
        started.append(subprocess.Popen(
            [sys.executable, "-m", "dask", "worker", address, "--nworkers", "2", "--nthreads", "1", "--no-dashboard"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=tmp_path))
        pages = [path for path, _ in corpus[:30]]
        out = tmp_path / "out.jsonl"
        done = subprocess.run(
            [sys.executable, "-m", "article_reader.dask", "--scheduler", address, "--workers", "2", *pages,
             "-o", str(out)],
            capture_output=True, text=True, timeout=300,
        )
        assert done.returncode == 0, done.stderr
        assert sorted(out.read_text(encoding="utf-8").splitlines()) == reader_records(*pages)
    finally:
        for process in reversed(started):
            process.terminate()
        for process in reversed(started):
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def test_the_command_refuses_bad_usage():
    for args in (
        ["pages"],
        ["--scheduler", "local"],
        ["--scheduler", "local", "--task-size", "0", "p"],
        ["--scheduler", "local", "--task-size", "lots", "p"],
        ["--scheduler", "tcp://127.0.0.1:1", "--dashboard", "127.0.0.1:0", "p"],
        ["--scheduler", "local", "--input-list", "-", "p"],
        ["--scheduler", "local", "--workers", "0", "p", "-o", "x"],
        ["--scheduler", "local", "-", "-o", "x"],
    ):
        done = subprocess.run([sys.executable, "-m", "article_reader.dask", *args], capture_output=True, timeout=60)
        assert done.returncode == 2, args


def test_pages_over_the_limit_are_listed_in_too_large(archive):
    path, pages = archive
    records = article_reader.read_warc(path, max_page_bytes=100)
    assert list(records) == []
    assert records.too_large == list(pages)
    assert records.failed == []
    small = min(len(page) for page in pages.values())
    records = article_reader.read_warc(path, max_page_bytes=small)
    kept = dict(records)
    assert kept and all(len(page) <= small for page in kept.values())
    assert sorted(kept) + sorted(records.too_large) == sorted(pages)


def test_read_warc_refuses_what_is_not_a_regular_file(tmp_path):
    # A FIFO without a writer held open() for ever, with the interpreter's lock: run in a child with a
    # time-out, so that a regression fails instead of hanging.
    fifo = tmp_path / "pipe.warc"
    os.mkfifo(fifo)
    (tmp_path / "folder.warc").mkdir()
    program = (
        "import sys, article_reader\n"
        "try:\n"
        "    list(article_reader.read_warc(sys.argv[1]))\n"
        "except article_reader.WarcError as error:\n"
        "    print(error.reason)\n"
    )
    for path, reason in ((fifo, "is not a regular file"), (tmp_path / "folder.warc", "is a directory")):
        done = subprocess.run([sys.executable, "-c", program, str(path)], capture_output=True, text=True, timeout=60)
        assert (done.returncode, done.stdout.strip()) == (0, reason), done.stderr[-500:]


def test_the_command_shows_failed_names_as_the_reader_does(corpus, tmp_path):
    hostile = tmp_path / "gone\x1b]0;TITLE\x07\nfake line.html"
    address = "http://user:s3cret@127.0.0.1:1/x"
    out = tmp_path / "out.jsonl"
    done = subprocess.run(
        [sys.executable, "-m", "article_reader.dask", "--scheduler", "local", "--workers", "1",
         str(hostile), address, "-o", str(out)],
        capture_output=True, timeout=600,
    )
    assert done.returncode == 1
    ours = [line for line in done.stderr.split(b"\n")
            if line.startswith(b"article_reader.dask: ") and b" pages read, " not in line]  # but the summary
    assert len(ours) == 2, done.stderr[-2000:]
    shown = f"article_reader.dask: {tmp_path}/gone\\x1B]0;TITLE\\x07\\nfake line.html: ".encode()
    assert any(line.startswith(shown) for line in ours), ours
    assert any(line.startswith(b"article_reader.dask: http://user:***@127.0.0.1:1/x: ") for line in ours), ours
    assert b"\x1b" not in done.stderr and b"s3cret" not in done.stderr


def run_command(*args, stdin=None, timeout=300):
    return subprocess.run([sys.executable, "-m", "article_reader.dask", "--scheduler", "local", "--workers", "2",
                           *map(str, args)], capture_output=True, timeout=timeout, stdin=stdin)


def summary_counts(stderr, program):
    """(pages read, failed) from a summary line. On a terminal (--progress) the summary follows the
    sequence that clears the progress line, on the same line."""
    lines = [line.split("\r\x1b[K")[-1] for line in stderr.splitlines()]
    line = [line for line in lines if line.startswith(f"{program}: ") and " pages read, " in line][-1]
    read, rest = line.split(": ", 1)[1].split(" pages read, ")
    return int(read), int(rest.split(" failed")[0])


def test_the_command_writes_to_standard_output_and_ends_with_the_reader_s_summary_and_status(
        corpus, archive, tmp_path):
    """A failed input among good ones: the others' articles still come, the failure is named on standard
    error, the summary counts as the reader's does, and the status is 1; without failures it is 0."""
    path, _ = archive
    folder = str(corpus[0][0]).rsplit("/", 1)[0]
    empty = tmp_path / "empty"
    empty.mkdir()
    missing = tmp_path / "missing.html"
    for inputs, status, failed in (
        ([folder, path], 0, []),
        ([corpus[0][0], missing, path, empty, corpus[1][0]], 1, [missing, empty]),
    ):
        done = run_command("--task-size", "100K", *inputs)
        stderr = done.stderr.decode()
        assert done.returncode == status, stderr
        assert sorted(done.stdout.decode().splitlines()) == reader_records(*inputs)
        for name in failed:
            assert f"article_reader.dask: {name}: " in stderr
        reader = subprocess.run([os.environ["ARTICLE_EXTRACT"], "--json", *map(str, inputs)], capture_output=True)
        assert reader.returncode == status
        expected = summary_counts(reader.stderr.decode(), "article-extract")
        assert summary_counts(stderr, "article_reader.dask") == expected
        assert "2 archive records skipped (1 not responses, 1 not HTML)" in stderr


def test_ordered_gives_the_reader_s_output_as_it_stands_from_many_tasks(corpus, archive, tmp_path):
    path, _ = archive
    folder = str(corpus[0][0]).rsplit("/", 1)[0]
    missing = tmp_path / "missing.html"
    inputs = [corpus[5][0], folder, missing, path, corpus[2][0]]
    reader = subprocess.run([os.environ["ARTICLE_EXTRACT"], "--json", *map(str, inputs)], capture_output=True)
    for mode in ("--threads", "--processes"):
        # Tasks of one or two pages each, finishing in whatever order the workers take them.
        done = run_command(mode, "--ordered", "--task-size", "1", "--task-pages", "2", *inputs)
        assert done.returncode == 1, done.stderr
        assert done.stdout == reader.stdout
        assert f"article_reader.dask: {missing}: ".encode() in done.stderr


def test_an_input_list_is_read_as_the_reader_reads_it(corpus, archive, tmp_path):
    path, _ = archive
    sub = tmp_path / "sub"
    sub.mkdir()
    for source, _ in corpus[10:13]:
        (sub / source.rsplit("/", 1)[1]).write_bytes(open(source, "rb").read())
    lines = ["# pages and more", "", f"  {corpus[0][0]}\t", str(sub), str(path), str(tmp_path / "missing.html"),
             "-", f"   # {corpus[1][0]}", corpus[3][0], "x" * 70000, "a\0b", corpus[4][0]]
    with_address = tmp_path / "with-address.txt"
    with_address.write_text("\n".join(lines + ["http://127.0.0.1:1/page.html"]) + "\n")

    reader = subprocess.run([os.environ["ARTICLE_EXTRACT"], "--json", "--input-list", str(with_address)],
                            capture_output=True)
    done = run_command("--ordered", "--progress", "--input-list", with_address, "--input-list",
                       tmp_path / "no-list.txt")
    stderr = done.stderr.decode()
    assert done.returncode == 1
    assert "\r\033[Karticle_reader.dask: " in stderr and " pages/s, " in stderr  # the progress line, asked for
    assert done.stdout == reader.stdout
    assert "article_reader.dask: -: standard input cannot be named inside an input list" in stderr
    assert f"article_reader.dask: {with_address}: line 10 is longer than 65536 bytes" in stderr
    assert f"article_reader.dask: {with_address}: line 11 holds a NUL byte" in stderr
    # The address is fetched as the reader fetches it, and fails the same way.
    refused = next(line for line in reader.stderr.decode().splitlines() if "127.0.0.1:1/" in line)
    assert refused.replace("article-extract: ", "article_reader.dask: ", 1) in stderr
    assert f"article_reader.dask: {tmp_path / 'no-list.txt'}: No such file or directory" in stderr
    assert summary_counts(stderr, "article_reader.dask") == (
        summary_counts(reader.stderr.decode(), "article-extract")[0],
        summary_counts(reader.stderr.decode(), "article-extract")[1] + 1)


def test_task_planning_gathers_page_files_by_bytes_and_keeps_each_archive_alone(tmp_path):
    K = 1024
    cases = [
        # sizes of the page files in the folder (an archive as ("warc", size)), task size, page cap,
        # worker threads -> the sizes in each task
        ([10, 10, 10], 25, 100, None, [[10, 10], [10]]),
        ([25, 25, 25], 50, 100, None, [[25, 25], [25]]),  # a task may be filled exactly
        ([5, 100, 5], 50, 100, None, [[5], [100], [5]]),  # a file larger than a task is a task alone
        ([1, 1, 1, 1, 1], 100, 2, None, [[1, 1], [1, 1], [1]]),  # the page cap
        ([10, 10, ("warc", 5), 10], 100, 100, None, [[10, 10], [5], [10]]),  # an archive is a task alone
        ([("warc", 500), ("warc", 1)], 100, 100, None, [[500], [1]]),
        ([0, 0, 0], 1, 100, None, [[0, 0, 0]]),  # empty files weigh nothing; the cap still holds
        ([1024 * K] * 8, 32 * 1024 * K, 100, 2, [[1024 * K]] * 8),  # a small input cut for 2 threads
        ([100 * K] * 8, 32 * 1024 * K, 100, 2, [[100 * K] * 8]),  # ... but not below 1 MiB
        ([3 * 1024 * K] * 8, 4 * 1024 * K, 100, 1, [[3 * 1024 * K]] * 8),
    ]
    for number, (sizes, task_size, task_pages, threads, expected) in enumerate(cases):
        folder = tmp_path / f"case{number}"
        folder.mkdir()
        inputs = [folder]
        for i, size in enumerate(sizes):
            if isinstance(size, tuple):
                archive = tmp_path / f"case{number}-{i}.warc"
                archive.write_bytes(b"")
                os.truncate(archive, size[1])
                folder = tmp_path / f"case{number}-after{i}"
                folder.mkdir()
                inputs += [archive, folder]
                continue
            page = folder / f"page{i:03}.html"
            page.write_bytes(b"")
            os.truncate(page, size)  # sparse: no disk is spent on the large ones
        inputs = [p for p in inputs if not p.is_dir() or any(p.iterdir())]
        tasks = article_reader.dask.plan_tasks(inputs, task_size=task_size, task_pages=task_pages, threads=threads)
        assert [[unit[2] for unit in task] for task in tasks] == expected, (number, sizes)

    # What cannot be read is planned as a failed input in its place, weighing nothing; an address goes in a
    # task of addresses.
    listed = tmp_path / "list.txt"
    listed.write_text(f"{tmp_path / 'case0'}\nhttps://news.example/1.html\n-\n")
    tasks = article_reader.dask.plan_tasks([tmp_path / "no-folder-here", tmp_path / "case1"], [listed],
                                           task_size=1000, task_pages=3)
    assert [[(kind, size if kind != "failed" else "") for kind, _, size in task] for task in tasks] == [
        [("file", 0), ("file", 25), ("file", 25)], [("file", 25), ("file", 10), ("file", 10)],
        [("file", 10)], [("address", 0)], [("failed", "")]]


class Stream:
    def __init__(self):
        self.chunks = []

    def put(self, chunk):
        self.chunks.append(chunk)


def test_a_task_s_results_leave_in_bounded_chunks(archive, corpus, monkeypatch):
    """An archive's task sends its lines a chunk at a time, none much larger than the chunk size, and
    together they are the reader's lines; the last chunk says so."""
    path, _ = archive
    stream = Stream()
    monkeypatch.setattr(article_reader.dask, "_stream", lambda name: stream)
    task = (("archive", str(path), 0), ("failed", "broken.warc", "the archive ends inside the record"),
            ("file", corpus[0][0], 0))
    article_reader.dask._run_task(task, "stream", 7, chunk_bytes=20_000)
    chunks = stream.chunks
    lines = b"".join(c["lines"] for c in chunks).decode().splitlines()
    longest = max(len(line.encode()) + 1 for line in lines)
    assert len(chunks) >= 3
    assert all(len(c["lines"]) < 20_000 + longest for c in chunks)
    assert [c["seq"] for c in chunks] == list(range(len(chunks))) and {c["task"] for c in chunks} == {7}
    assert [c.get("last", False) for c in chunks] == [False] * (len(chunks) - 1) + [True]
    assert chunks[-1]["skipped"] == [1, 1, 0]
    assert sorted(lines) == reader_records(path, corpus[0][0])
    assert sum(c["pages"] for c in chunks) == 22
    assert [f for c in chunks for f in c["failures"]] == [(b"broken.warc", "the archive ends inside the record")]


def test_ordered_writing_puts_chunks_back_in_task_order_whatever_order_they_come_in(monkeypatch):
    """Chunks of four tasks in many interleavings (each task's own in order, as a task sends them), with
    repeats from a retried task, and the waiting lines in memory, spilled to a file, or both."""
    import random

    chunks = {0: [b"a1\n", b"a2\n"], 1: [b"b1\n"], 2: [b"c1\n", b"", b"c3\n"], 3: [b"d1\n", b"d2\n"]}
    failures = {1: [(b"b-missing", "No such file or directory")], 2: [(b"c-broken", "corrupt")]}
    expected_out = b"".join(b"".join(parts) for parts in chunks.values())
    messages = []
    for task, parts in chunks.items():
        for seq, lines in enumerate(parts):
            chunk = {"task": task, "seq": seq, "lines": lines, "pages": 1, "bytes": 10,
                     "failures": failures.get(task, []) if seq == 0 else []}
            if seq == len(parts) - 1:
                chunk.update(last=True, skipped=[task, 0, 0])
            messages.append(chunk)
    shuffle = random.Random(26)
    for budget in (0, 4, 1 << 20):
        monkeypatch.setattr(article_reader.dask._Waiting, "BUDGET", budget)
        for _ in range(20):
            queues = {task: [m for m in messages if m["task"] == task] for task in chunks}
            arrivals = []
            while any(queues.values()):
                task = shuffle.choice([t for t, q in queues.items() if q])
                message = queues[task].pop(0)
                arrivals.append(message)
                if shuffle.random() < 0.2:
                    arrivals.append(dict(message))  # a retried task sends it again
            out, err = io.BytesIO(), io.StringIO()
            report = article_reader.dask._Report(err, False, None)
            writer = article_reader.dask._Writer(out, "out", report, True, len(chunks))
            for message in arrivals:
                writer.take(message)
            assert out.getvalue() == expected_out, (budget, [(m["task"], m["seq"]) for m in arrivals])
            assert err.getvalue() == ("article_reader.dask: b-missing: No such file or directory\n"
                                      "article_reader.dask: c-broken: corrupt\n")
            assert (writer.open, report.done, report.failed, report.skipped) == (0, 8, 2, [6, 0, 0])


def test_a_task_that_fails_is_a_failure_and_the_other_tasks_still_come_in_order(corpus):
    from distributed import Client

    good, after = corpus[0][0], corpus[2][0]
    # A name the reader cannot take makes the whole task raise on its worker.
    tasks = [(("file", good, 0),), (("file", corpus[1][0], 0), ("file", 12345, 0)), (("file", after, 0),)]
    out, err = io.BytesIO(), io.StringIO()
    report = article_reader.dask._Report(err, False, None)
    writer = article_reader.dask._Writer(out, "out", report, True, len(tasks))
    cluster = article_reader.dask._local_cluster(2, False, None)
    client = Client(cluster)
    try:
        article_reader.dask._run_tasks(client, tasks, writer, report)
    finally:
        client.close()
        cluster.close()
    assert out.getvalue() == run_reader("--json", good, after)
    assert err.getvalue().startswith(f"article_reader.dask: {corpus[1][0]}: "
                                     "the task failed (with 1 more input of its task): TypeError")
    assert (report.done, report.failed) == (3, 1)


def listening_sockets(pids):
    """(protocol, address, port) of the TCP sockets in LISTEN state that the processes hold."""
    inodes = set()
    for pid in pids:
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                try:
                    target = os.readlink(f"/proc/{pid}/fd/{fd}")
                except OSError:
                    continue
                if target.startswith("socket:["):
                    inodes.add(target[8:-1])
        except OSError:
            continue
    found = []
    for table in ("tcp", "tcp6"):
        with open(f"/proc/net/{table}") as f:
            next(f)
            for line in f:
                fields = line.split()
                if fields[3] == "0A" and fields[9] in inodes:
                    address, port = fields[1].split(":")
                    found.append((table, address, int(port, 16)))
    return found


def process_tree(root):
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                pass
    tree, grew = {root}, True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in tree and pid not in tree:
                tree.add(pid)
                grew = True
    return tree


def writer_of(fifo, command, seconds=120):
    """The pipe's writing end, once the command has opened it for reading."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:  # ENXIO: no reader yet
            if command.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"the command never read its list: {command.communicate()[1][-2000:]!r}")
            time.sleep(0.05)


LOOPBACK = {"0100007F", "00000000000000000000000001000000", "0000000000000000FFFF00000100007F"}


def test_a_local_cluster_listens_on_loopback_only(corpus, tmp_path):
    """The sockets are read while the cluster is up: the command reads its input list from a pipe, which
    it opens only once its cluster has started, and waits there until the test has looked."""
    dashboard = free_port()
    for options, expected_port in (([], None), (["--processes"], None),
                                   (["--dashboard", f"127.0.0.1:{dashboard}"], dashboard)):
        fifo = tmp_path / f"list{len(options)}{expected_port}"
        os.mkfifo(fifo)
        command = subprocess.Popen(
            [sys.executable, "-m", "article_reader.dask", "--scheduler", "local", "--workers", "2", *options,
             "--input-list", str(fifo)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            listing = writer_of(fifo, command)
            found = listening_sockets(process_tree(command.pid))
            os.write(listing, f"{corpus[0][0]}\n".encode())
            os.close(listing)
            out, err = command.communicate(timeout=120)
        finally:
            if command.poll() is None:
                command.kill()
                command.wait()
        assert command.returncode == 0, err
        assert out.decode().splitlines() == reader_records(corpus[0][0])
        assert found, "the cluster's own sockets were seen"
        assert [s for s in found if s[1] not in LOOPBACK] == [], options
        if expected_port:
            assert expected_port in {port for _, _, port in found}

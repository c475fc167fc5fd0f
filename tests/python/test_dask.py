"""Web archives from Python, and bulk runs through Dask against the command-line reader's JSON Lines."""

import gzip
import os
import json
import socket
import subprocess
import sys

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
        ["--scheduler", "local", "pages"],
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
    ours = [line for line in done.stderr.split(b"\n") if line.startswith(b"article_reader.dask: ")]
    assert len(ours) == 2, done.stderr[-2000:]
    shown = f"article_reader.dask: {tmp_path}/gone\\x1B]0;TITLE\\x07\\nfake line.html: ".encode()
    assert any(line.startswith(shown) for line in ours), ours
    assert any(line.startswith(b"article_reader.dask: http://user:***@127.0.0.1:1/x: ") for line in ours), ours
    assert b"\x1b" not in done.stderr and b"s3cret" not in done.stderr

"""Answers from the web read for what they are, from Python: the status and type of a fetch, the
charset a server names, and the records of an archive that are no page."""

import gzip
import http.server
import pickle
import socket
import threading
import time
import zlib

import pytest

import article_reader
import article_reader.dask
from test_dask import http_response, warc_record

SENTENCE = "記者從有關部門獲悉，今年以來經濟發展穩定，各項指標持續向好，市場信心明顯增強。"
PAGE = (
    "<html><head><title>經濟發展報導_新聞網</title></head>\n<body>\n<div>nav</div>\n<div>2023年05月12日</div>\n"
    + "".join(f"<p>{SENTENCE}{SENTENCE}</p>\n" for _ in range(6))
    + "<div>a</div><div>b</div><div>c</div><div>d</div>\n</body></html>\n"
)
UTF8, BIG5 = PAGE.encode("utf-8"), PAGE.encode("big5")

ROUTES = {
    "/ok": (200, "OK", "text/html; charset=utf-8", UTF8),
    "/missing": (404, "Not Found", "text/html", b"<title>Missing</title>"),
    "/big5": (200, "OK", "text/html; charset=big5", BIG5),
    "/logo": (200, "OK", "image/png", b"\x89PNG"),
}


@pytest.fixture(scope="module")
def server():
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path == "/moved":
                self.send_response(301)
                self.send_header("Location", "/ok")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status, reason, content_type, body = ROUTES[self.path]
            self.send_response(status, reason)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    httpd.daemon_threads = True
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{httpd.server_address[1]}"
    httpd.shutdown()
    httpd.server_close()


def test_fetch_raises_on_an_error_status_with_the_status_and_the_page(server):
    with pytest.raises(article_reader.FetchError) as raised:
        article_reader.fetch(server + "/missing")
    error = raised.value
    assert (error.url, error.reason, error.status, error.body) == (
        server + "/missing",
        "HTTP 404 Not Found",
        404,
        b"<title>Missing</title>",
    )
    assert pickle.loads(pickle.dumps(error)).status == 404
    assert article_reader.fetch(server + "/moved") == UTF8


@pytest.mark.parametrize(
    "path, status, reason, final, content_type, charset, body",
    [
        ("/ok", 200, "OK", "/ok", "text/html", "utf-8", UTF8),
        ("/moved", 200, "OK", "/ok", "text/html", "utf-8", UTF8),
        ("/missing", 404, "Not Found", "/missing", "text/html", None, b"<title>Missing</title>"),
        ("/logo", 200, "OK", "/logo", "image/png", None, b"\x89PNG"),
        ("/big5", 200, "OK", "/big5", "text/html", "big5", BIG5),
    ],
)
def test_fetch_response_describes_every_answer(server, path, status, reason, final, content_type, charset, body):
    r = article_reader.fetch_response(server + path)
    assert (r.status, r.reason, r.url, r.content_type, r.charset, r.body) == (
        status,
        reason,
        server + final,
        content_type,
        charset,
        body,
    )


def test_the_charset_a_server_names_reads_the_page(server):
    original = article_reader.extract(UTF8)
    assert original.title == "經濟發展報導"
    r = article_reader.fetch_response(server + "/big5")
    assert article_reader.extract(r.body, charset=r.charset) == original
    assert article_reader.extract(r.body) != original  # nothing names the charset: read as GBK
    assert article_reader.extract(BIG5, input_encoding="big5") == original
    assert article_reader.extract(BIG5, input_encoding="Big5", charset="gbk") == original
    for bad in ("no-such-charset", "big5\0"):
        with pytest.raises(ValueError):
            article_reader.extract(BIG5, input_encoding=bad)


def test_read_warc_skips_records_that_are_no_page_and_says_why(tmp_path):
    def answer(status_line, headers, body):
        return f"{status_line}\r\n{headers}Content-Length: {len(body)}\r\n\r\n".encode() + body

    records = [
        warc_record("response", "http://a/missing", answer("HTTP/1.1 404 Not Found", "", b"<title>404</title>")),
        warc_record("metadata", "http://a/meta", b"outlinks: http://a/b\r\n"),
        warc_record("response", "http://a/video", http_response(b"v" * 3000, "video/mp4")),
        warc_record(
            "response",
            "http://a/zipped",
            answer(
                "HTTP/1.1 200 OK",
                "Content-Type: text/html; charset=big5\r\nContent-Encoding: gzip\r\n",
                gzip.compress(BIG5),
            ),
        ),
        warc_record(
            "response", "http://a/deflated", answer("HTTP/1.1 200 OK", "Content-Encoding: deflate\r\n", zlib.compress(UTF8))
        ),
        warc_record("response", "http://a/brotli", answer("HTTP/1.1 200 OK", "Content-Encoding: br\r\n", b"\x1b+\x00")),
    ]
    path = tmp_path / "crawl.warc.gz"
    path.write_bytes(b"".join(gzip.compress(r) for r in records))
    pages = article_reader.read_warc(path, max_page_bytes=2000)
    got = list(pages)
    assert [(uri, payload) for uri, payload in got] == [("http://a/zipped", BIG5), ("http://a/deflated", UTF8)]
    assert [page.charset for page in got] == ["big5", None]
    assert article_reader.extract(got[0].payload, charset=got[0].charset) == article_reader.extract(UTF8)
    assert pickle.loads(pickle.dumps(got[0])).charset == "big5"
    assert pages.skipped == 3
    assert pages.skipped_why == {"not_response": 1, "not_html": 1, "not_2xx": 1}
    assert pages.too_large == []  # the video is no page, whatever its size
    brotli_offset = sum(len(r) for r in records[:5])  # in bytes of the uncompressed archive
    assert pages.failed == [
        ("http://a/brotli", f"record at offset {brotli_offset}: the payload is encoded as br, which the reader cannot decode")
    ]

    # The cluster runner reads archives through the same code: the same pages, the same failure.
    dicts = article_reader.dask.extract_paths([path]).compute(scheduler="sync")
    assert [d["source"] for d in dicts] == ["http://a/zipped", "http://a/deflated", "http://a/brotli"]
    assert dicts[0]["title"] == "經濟發展報導"
    assert "br" in dicts[2]["error"] and "title" not in dicts[2]


def test_fetch_many_gives_every_address_once_as_a_response_or_a_fetch_error(server):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        refused = f"http://127.0.0.1:{s.getsockname()[1]}/page.html"
    urls = [server + path for path in ("/ok", "/missing", "/big5", "/moved", "/logo")] * 3 + [refused, "ftp://x/"]
    started = time.monotonic()
    got = list(article_reader.fetch_many(iter(urls), per_host=2, retries=1))
    assert sorted(url for url, _ in got) == sorted(urls)
    by_url = {}
    for url, outcome in got:
        by_url.setdefault(url, []).append(outcome)
    for path, status, body in (("/ok", 200, UTF8), ("/missing", 404, b"<title>Missing</title>"), ("/moved", 200, UTF8)):
        for r in by_url[server + path]:
            assert isinstance(r, article_reader.Response)
            assert (r.status, r.body) == (status, body)
    r = by_url[server + "/big5"][0]
    assert article_reader.extract(r.body, charset=r.charset) == article_reader.extract(UTF8)
    (error,) = by_url[refused]
    assert isinstance(error, article_reader.FetchError) and error.reason.endswith("(2 tries)")
    (error,) = by_url["ftp://x/"]
    assert isinstance(error, article_reader.FetchError) and "http" in error.reason
    assert time.monotonic() - started < 10
    for bad in ({"per_host": 0}, {"retries": -1}, {"host_delay": -1}, {"timeout": 0}, {"user_agent": "a\nb"}):
        with pytest.raises(ValueError):
            article_reader.fetch_many(urls, **bad)
    with pytest.raises(TypeError):
        list(article_reader.fetch_many([42]))


def test_the_cluster_runner_fetches_addresses_as_the_reader_does(server):
    dicts = article_reader.dask.extract_paths([server + "/ok", server + "/missing", server + "/logo"]).compute(
        scheduler="sync"
    )
    assert [d["source"] for d in dicts] == [server + "/ok", server + "/missing", server + "/logo"]
    assert dicts[0]["title"] == "經濟發展報導"
    assert dicts[1] == {"source": server + "/missing", "error": "HTTP 404 Not Found"}
    assert dicts[2] == {"source": server + "/logo", "error": "not a page: image/png"}

"""The module against the command-line reader, its errors, and its Python face."""

import http.server
import inspect
import json
import os
import pickle
import pydoc
import socket
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import article_reader
from conftest import corpus_paths, run_reader


def test_every_corpus_page_reads_as_the_command_line_reader_reads_it(corpus):
    paths = [path for path, _ in corpus]
    articles = [article_reader.extract(page) for _, page in corpus]

    lines = run_reader("--json", *paths).decode().splitlines(keepends=True)
    assert [json.loads(line)["source"] for line in lines] == paths
    for line, path, article in zip(lines, paths, articles):
        assert article_reader._native._json_line(path, article) == line
        assert {"source": path, **article.to_dict()} == json.loads(line)

    # The exact bytes: the reader's gbk form heads each article with its input and follows it by an
    # empty line.
    expected = b"".join(
        b"==> " + path.encode() + b" <==\n" + a.title_bytes + b"\n" + a.time_bytes + b"\n\n" + a.body_bytes + b"\n\n"
        for path, a in zip(paths, articles)
    )
    assert run_reader("--encoding", "gbk", *paths) == expected


def test_the_input_encoding_is_the_command_line_reader_s(corpus):
    fixture = os.path.join(os.environ["READER_FIXTURES_DIR"], "utf8-html5-article.html")
    for path in (fixture, corpus[0][0]):
        with open(path, "rb") as f:
            page = f.read()
        for encoding in ("auto", "gbk", "utf-8", "big5"):
            line = run_reader("--json", "--input-encoding", encoding, path).decode()
            article = article_reader.extract(page, input_encoding=encoding)
            assert article_reader._native._json_line(path, article) == line, (path, encoding)
    with pytest.raises(ValueError):
        article_reader.extract(page, input_encoding="no-such-charset")


def test_a_carriage_return_alone_is_a_line_end_in_every_text_form(tmp_path):
    # A title may keep a CR that stands alone (the title element runs to the end of its line, and only LF
    # ends a line there): the module, the JSON line and the plain-text output all show it as LF.
    page = tmp_path / "lone-cr.html"
    page.write_bytes(b"<html><head><title>ab\rcd</title></head><body>x</body></html>")
    article = article_reader.extract(page.read_bytes())
    assert article.title_bytes == b"ab\rcd"
    assert article.title == "ab\ncd"
    assert json.loads(run_reader("--json", str(page)))["title"] == article.title
    assert run_reader(str(page)).decode().startswith("ab\ncd\n")


def test_pages_come_as_any_bytes_object_and_never_as_str(corpus):
    _, page = corpus[0]
    article = article_reader.extract(page)
    assert article_reader.extract(bytearray(page)) == article
    assert article_reader.extract(memoryview(page)) == article
    for wrong in (page.decode("latin-1"), 17, None):
        with pytest.raises(TypeError):
            article_reader.extract(wrong)


def test_an_empty_page_gives_the_empty_article():
    article = article_reader.extract(b"")
    assert (article.title, article.time, article.date, article.body) == ("", "", None, "    ")
    assert article.body_bytes == b"    "


def test_article_reads_back_as_text_bytes_dict_repr_and_pickle(corpus):
    article = next(a for a in map(article_reader.extract, (p for _, p in corpus)) if "\n" in a.body and a.date)
    assert "\r" not in article.body
    assert article.body == article.body_bytes.decode("gbk").replace("\r\n", "\n")
    assert article.title == article.title_bytes.decode("gbk")
    assert article.to_dict() == {"title": article.title, "time": article.time, "date": article.date, "body": article.body}
    assert article.date[:4] in article.time
    line = json.loads(article_reader._native._json_line("page.html", article))
    assert line == {"source": "page.html", **article.to_dict()}

    shown = repr(article)
    assert shown.startswith("Article(title=" + repr(article.title))
    assert f"({len(article.body)} characters)" in shown
    assert len(shown) < len(article.title) + len(article.time) + 200

    copy = pickle.loads(pickle.dumps(article))
    assert copy == article and copy.body == article.body
    assert article != article_reader.extract(b"")


def test_help_is_a_manual():
    assert "extract" in article_reader.__doc__
    for name in article_reader.__all__:
        assert getattr(article_reader, name).__doc__, name
    assert "FetchError" in article_reader.fetch.__doc__


FUNCTIONS = ("extract", "fetch", "fetch_response", "fetch_many", "read_warc")


def test_help_shows_each_function_with_its_parameters():
    text = pydoc.render_doc(article_reader.extract, renderer=pydoc.plaintext)
    assert "PyCapsule" not in text
    head = text.splitlines()[2]  # after the title and an empty line: the signature
    assert head.startswith("extract(page: "), head
    for shown in (", *, input_encoding: str = 'auto', charset: ", " = None) -> "):
        assert shown in head, head
    assert "Reads the article out of one page" in text
    for name in FUNCTIONS:
        function = getattr(article_reader, name)
        text = pydoc.render_doc(function, renderer=pydoc.plaintext)
        assert "PyCapsule" not in text and f"function {name} in module article_reader" in text, text[:300]
        assert list(inspect.signature(function).parameters)[0] in ("page", "url", "urls", "path"), name
        # Passed on whole: a keyword the compiled part does not know fails as it would there.
        with pytest.raises(TypeError):
            function(b"", no_such_keyword=1)
    # The classes are the package's, and their methods show a signature.
    for name in ("Article", "Response", "FetchMany", "WarcRecords"):
        assert getattr(article_reader, name).__module__ == "article_reader", name
    assert str(inspect.signature(article_reader.extract(b"").to_dict)) == "()"
    # Functions and classes are pickled by name, as a pool or a cluster sends them.
    for thing in (article_reader.extract, article_reader.read_warc, article_reader.Article):
        assert pickle.loads(pickle.dumps(thing)) is thing


def test_the_stubs_are_in_step_with_the_module():
    import ast

    stubs = ast.parse(open(os.path.join(os.path.dirname(article_reader.__file__), "__init__.pyi")).read())
    functions = {node.name: node for node in stubs.body if isinstance(node, ast.FunctionDef)}
    classes = {node.name: node for node in stubs.body if isinstance(node, ast.ClassDef)}
    assert set(FUNCTIONS) <= set(functions)
    assert set(article_reader.__all__) == set(functions) | set(classes)
    for name, stub in functions.items():
        got = inspect.signature(getattr(article_reader, name))
        args = stub.args
        want = [(a.arg, inspect.Parameter.POSITIONAL_OR_KEYWORD) for a in args.args]
        want += [(a.arg, inspect.Parameter.KEYWORD_ONLY) for a in args.kwonlyargs]
        assert [(p.name, p.kind) for p in got.parameters.values()] == want, name
        defaults = dict(zip([a.arg for a in args.args][len(args.args) - len(args.defaults):], args.defaults))
        defaults.update({a.arg: d for a, d in zip(args.kwonlyargs, args.kw_defaults) if d is not None})
        for parameter in got.parameters.values():
            stub_default = defaults.get(parameter.name)
            if stub_default is None:
                assert parameter.default is inspect.Parameter.empty, (name, parameter)
            elif not (isinstance(stub_default, ast.Constant) and stub_default.value is Ellipsis):
                assert parameter.default == ast.literal_eval(stub_default), (name, parameter)
    for name, stub in classes.items():
        runtime = getattr(article_reader, name)
        for member in stub.body:
            if isinstance(member, ast.FunctionDef) and member.name not in ("__init__", "__new__"):
                assert hasattr(runtime, member.name), (name, member.name)


def refused_port():
    """A loopback port that nothing listens on."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize(
    "url, reason_part",
    [
        (f"http://127.0.0.1:{refused_port()}/page.html", ""),
        ("ftp://127.0.0.1/page.html", "http"),
        ("127.0.0.1/page.html", "http"),
        ("", "empty"),
    ],
)
def test_a_failed_fetch_raises_fetch_error_with_the_reason(url, reason_part):
    with pytest.raises(article_reader.FetchError) as raised:
        article_reader.fetch(url)
    assert raised.value.url == url
    assert raised.value.reason and reason_part in raised.value.reason
    assert str(raised.value) == f"{url}: {raised.value.reason}"
    assert pickle.loads(pickle.dumps(raised.value)).reason == raised.value.reason


class _Server:
    """A loopback HTTP server on its own thread: a page, the request headers it saw, a silent path."""

    def __init__(self, page):
        seen = self.seen = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                seen.append(dict(self.headers))
                if self.path == "/silent":
                    time.sleep(3)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def test_fetch_returns_the_body_and_takes_a_user_agent_and_a_timeout(corpus):
    _, page = corpus[0]
    server = _Server(page)
    try:
        fetched = article_reader.fetch(server.url + "/a.html#part")
        assert fetched == page
        assert article_reader.extract(fetched) == article_reader.extract(page)
        assert server.seen[-1]["User-Agent"] == "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"

        article_reader.fetch(server.url + "/a.html", user_agent="bulk-reader/1.0")
        assert server.seen[-1]["User-Agent"] == "bulk-reader/1.0"

        started = time.monotonic()
        with pytest.raises(article_reader.FetchError):
            article_reader.fetch(server.url + "/silent", timeout=0.3)
        assert time.monotonic() - started < 2.5

        for bad in ({"timeout": 0}, {"timeout": -1}, {"timeout": float("nan")}, {"user_agent": "a\r\nX-Evil: 1"}):
            with pytest.raises(ValueError):
                article_reader.fetch(server.url + "/a.html", **bad)
        with pytest.raises(ValueError):
            article_reader.fetch(server.url + "/a\0b")
    finally:
        server.close()


def test_exhausted_memory_raises_memory_error_and_the_interpreter_goes_on():
    # Run in a child whose address space is cut down once the page is built: 25 million short lines
    # need far more than the room left, and a corpus page afterwards needs next to nothing.
    small_page = corpus_paths()[0]
    child = textwrap.dedent(
        f"""
        import resource, article_reader
        page = b"<html><body>" + b"\\xd6\\xd0\\xce\\xc4\\r\\n" * 25_000_000
        with open("/proc/self/status") as status:
            size_kb = next(int(l.split()[1]) for l in status if l.startswith("VmSize:"))
        room = (size_kb + 300_000) * 1024
        resource.setrlimit(resource.RLIMIT_AS, (room, room))
        try:
            article_reader.extract(page)
            print("no error")
        except MemoryError as error:
            print("MemoryError", error)
        del page
        with open({str(small_page)!r}, "rb") as f:
            print("then", repr(article_reader.extract(f.read()).title))
        """
    )
    done = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0].startswith("MemoryError"), done.stdout
    expected_title = article_reader.extract(small_page.read_bytes()).title
    assert lines[-1] == "then " + repr(expected_title)


def test_objects_the_module_did_not_make_cannot_be_made_or_used():
    # Each case runs in a child: reading an object that holds no value used to end the interpreter with
    # SIGSEGV, which only a child can show as a failure.
    cases = [
        "ar.Article.__new__(ar.Article).title",
        "ar.Article()",
        "ar.WarcRecords.__new__(ar.WarcRecords).too_large",
        "ar.Response.__new__(ar.Response).body",
        "next(ar.FetchMany.__new__(ar.FetchMany))",
        "ar._native._InputResults.__new__(ar._native._InputResults).__next__()",
        "ar.Article.__mro__[1].__new__(ar.Article).title",
        "object.__new__(ar.Article).title",
        "type('Sub', (ar.Article,), {})().title",
        "ar.extract(b'<title>t</title>').__setstate__((b'', b'', b''))",
        "ar.extract(b'<title>t</title>').__setstate__(None)",
        "ar._native._article_from_state('a', b'', b'')",
        "ar._native._article_from_state(b'', b'')",
    ]
    program = textwrap.dedent(
        """
        import sys, article_reader as ar
        try:
            eval(sys.argv[1])
            print("no error")
        except TypeError as error:
            print("TypeError")
        """
    )
    for case in cases:
        done = subprocess.run([sys.executable, "-c", program, case], capture_output=True, text=True, timeout=60)
        assert (done.returncode, done.stdout.strip()) == (0, "TypeError"), (case, done.returncode, done.stderr[-500:])
    # An article is unchanged by the refused call, and pickles as before.
    article = article_reader.extract(b"<html><head><title>t</title></head><body>x</body></html>")
    with pytest.raises(TypeError):
        article.__setstate__((b"", b"", b""))
    assert article.title == "t"
    assert pickle.loads(pickle.dumps(article)) == article


def test_pages_of_two_gigabytes_or_more_are_refused_before_they_are_copied():
    import mmap

    # An anonymous mapping of 2^31 bytes is never touched, so this costs no memory.
    with mmap.mmap(-1, 2**31) as huge:
        with pytest.raises(ValueError, match="2147483647"):
            article_reader.extract(memoryview(huge))
    for limit in (2**31, 2**40):
        with pytest.raises(ValueError, match="max_page_bytes"):
            article_reader.read_warc("any.warc", max_page_bytes=limit)


def test_the_fatal_report_raises_fatal_runtime_error_and_the_interpreter_goes_on():
    with pytest.raises(article_reader.FatalRuntimeError) as raised:
        article_reader._native._fatal_report_for_tests(7, "a test fault")
    error = raised.value
    assert error.code == 7
    assert error.report.startswith("运行时出错!") and "7" in error.report and "a test fault" in error.report
    assert "\r" not in error.report
    assert str(error) == error.report
    copy = pickle.loads(pickle.dumps(error))
    assert (copy.code, copy.report) == (error.code, error.report)
    # From a worker thread as well, and the module works on afterwards.
    from concurrent.futures import ThreadPoolExecutor

    with ThreadPoolExecutor(max_workers=1) as pool:
        with pytest.raises(article_reader.FatalRuntimeError):
            pool.submit(article_reader._native._fatal_report_for_tests, 0, "").result()
    assert article_reader.extract(b"").body == "    "

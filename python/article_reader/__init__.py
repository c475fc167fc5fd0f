"""Reads the article out of Chinese news pages: its title, date and body.

The same extraction as the command-line reader ``article-extract`` and the window, compiled,
one call per page:

    >>> import article_reader
    >>> with open("page.html", "rb") as f:
    ...     article = article_reader.extract(f.read())
    >>> article.title, article.time, article.date
    ('...', '2005年3月21日', '2005-03-21')
    >>> print(article.body)

    >>> page = article_reader.fetch("http://example.com/news/1.html", timeout=30)
    >>> article_reader.extract(page).to_dict()
    {'title': ..., 'time': ..., 'date': ..., 'body': ...}

    >>> r = article_reader.fetch_response("http://example.com/news/2.html")
    >>> if r.status == 200:
    ...     article = article_reader.extract(r.body, charset=r.charset)

    >>> for url, r in article_reader.fetch_many(urls, per_host=2, host_delay=0.5):
    ...     if isinstance(r, article_reader.Response) and r.status == 200:
    ...         print(url, article_reader.extract(r.body, charset=r.charset).title)

    >>> for page in article_reader.read_warc("crawl.warc.gz"):
    ...     print(page.uri, article_reader.extract(page.payload, charset=page.charset).title)

Pages are bytes as fetched: UTF-8 when the page says so or its bytes plainly are; else the
charset the page declares or its HTTP header named (Big5, GB18030, Shift_JIS, ... are
converted); else code page 936 (GBK/GB2312). ``input_encoding`` forces one. Every
field comes as str (LF line ends) and as the extraction's exact code page 936 bytes
(``title_bytes``, ``time_bytes``, ``body_bytes``, CR LF kept).

``extract`` and ``fetch`` release the interpreter's lock while they run: N threads of a
``concurrent.futures.ThreadPoolExecutor`` extract about N times as fast as one, up to the
number of cores.

Errors: a failed fetch, or an answer whose status is not 2xx, raises ``FetchError``; exhausted memory raises ``MemoryError``; an
internal fault that would end the programs (status 255) raises ``FatalRuntimeError``; a broken
web archive raises ``WarcError``. The interpreter goes on after each.

Bulk runs on a Dask cluster: the module ``article_reader.dask``.
"""

from os import PathLike
from typing import Iterable, Optional, Union

from ._errors import FatalRuntimeError, FetchError, WarcError
from . import _native
from ._native import Article, FetchMany, Response, WarcRecords
from ._warc import WarcPage

# The functions below are the package's face: Python functions with the signatures and docstrings that
# help(), inspect and editors show, each one call into the compiled part (its functions are bound to a
# capsule, which help() would name, and carry no signature Python can read). The compiled functions are
# held here once, so a call costs one Python frame more than calling them directly.
_extract = _native.extract
_fetch = _native.fetch
_fetch_response = _native.fetch_response
_fetch_many = _native.fetch_many
_read_warc = _native.read_warc


def extract(
    page: Union[bytes, bytearray, memoryview], *, input_encoding: str = "auto", charset: Optional[str] = None
) -> Article:
    """Reads the article out of one page and returns it as an Article.

    page is the bytes exactly as fetched or read from a file (bytes, bytearray or memoryview; never
    str). input_encoding says how the bytes are read: 'auto' (UTF-8 when the page declares it or its
    bytes are plainly UTF-8; else the charset the page declares, or else charset; else code page
    936), 'gbk' or 'utf-8' for every page whatever it declares, or the name of another charset (e.g.
    'big5', 'gb18030') to read every page from. charset is what the HTTP header said
    (fetch_response's charset), so that extract(r.body, charset=r.charset) reads the page as the
    command-line reader does.

    Never fails on the page's content: a page with nothing to find gives empty title and time and a
    body of four spaces. Releases the interpreter's lock while it runs, so threads extract in
    parallel. Raises ValueError for an input_encoding no converter knows or a page of 2**31 bytes or
    more, MemoryError when memory runs out.
    """
    return _extract(page, input_encoding=input_encoding, charset=charset)


def fetch(url: Union[str, bytes], *, timeout: Optional[float] = None, user_agent: Optional[str] = None) -> bytes:
    """One HTTP or HTTPS GET of url; returns the body of the final answer.

    Only http:// and https:// addresses, also on redirects (at most 10); the fragment is never sent;
    the body is read up to 64 MiB. timeout bounds the whole fetch in seconds, rounded up to whole
    seconds (without it: 60 s to connect, and a transfer stalled for 60 s is given up); user_agent
    replaces the reader's own. A str url goes out in code page 936, as the window sends what is
    typed; bytes go out as they are. Releases the interpreter's lock while it waits.

    Raises FetchError(url, reason) when the fetch fails or is cut short, and when the final answer's
    status is not 2xx (then with status set, e.g. 404, and the error page as body); see
    fetch_response for every answer as it came.
    """
    return _fetch(url, timeout=timeout, user_agent=user_agent)


def fetch_response(
    url: Union[str, bytes], *, timeout: Optional[float] = None, user_agent: Optional[str] = None
) -> Response:
    """The same fetch as fetch(), with the final answer described whatever its status: a Response.

    The Response holds status, reason, url (after redirects), content_type, charset and body. Never
    raises on the status; raises FetchError(url, reason) when no whole answer came (refused, unknown
    host, time-out, a transfer broken off, a body over 64 MiB). extract(r.body, charset=r.charset)
    reads the page as the command-line reader does.
    """
    return _fetch_response(url, timeout=timeout, user_agent=user_agent)


def fetch_many(
    urls: Iterable[Union[str, bytes]],
    *,
    per_host: int = 2,
    host_delay: float = 0,
    retries: int = 2,
    timeout: Optional[float] = None,
    user_agent: Optional[str] = None,
    connections: int = 32,
) -> FetchMany:
    """Fetches many addresses as a polite crawler does, the way article-extract fetches an input list.

    At most per_host at a time to one host, on kept-alive HTTP/1.1 connections, starting two requests
    to one host at least host_delay seconds apart, at most connections in flight in all; a failed
    connection, a time-out, a reset and the answers 429, 502, 503 and 504 are tried up to retries
    more times, with back-off honouring Retry-After, inside timeout (seconds for each address, its
    retries included). urls is any iterable of str or bytes, read as the fetches go.

    Gives (url, Response or FetchError) in the order the fetches end; a FetchError is given, not
    raised, so the others go on. The interpreter's lock is released while it waits.
    extract(r.body, charset=r.charset) reads a page as the reader does.
    """
    return _fetch_many(
        urls,
        per_host=per_host,
        host_delay=host_delay,
        retries=retries,
        timeout=timeout,
        user_agent=user_agent,
        connections=connections,
    )


def read_warc(
    path: Union[str, bytes, PathLike], *, max_page_bytes: int = _native._default_max_page_bytes
) -> WarcRecords:
    """The pages of a web archive (WARC) as an iterator of WarcPage (uri, payload bytes).

    The archive is plain, one gzip member per record, or gzipped whole, and is read a record at a
    time. A page is a response record with a 2xx status whose HTTP payload is text/html or untyped;
    the status line and headers are removed, a chunked body put together and a gzip or deflate
    Content-Encoding undone, so the payload goes straight to extract(page.payload,
    charset=page.charset). Other records are skipped and counted by why (skipped_why).

    A missing, truncated or corrupt archive raises WarcError naming the record's offset, after the
    pages before it; so does a path that is not a regular file (a FIFO, a device, a folder), which
    is never read. max_page_bytes is at most 2147483647 (ValueError above). Releases the
    interpreter's lock while it opens and reads the archive.
    """
    return _read_warc(path, max_page_bytes=max_page_bytes)


def _article_from_state(title, time, body):
    """An Article made again from its three byte fields: how a pickled Article is read back."""
    return _native._article_from_state(title, time, body)


# The classes are the package's own, wherever they are made.
for _class in (Article, FetchMany, Response, WarcRecords):
    _class.__module__ = __name__
del _class


__all__ = [
    "Article",
    "FatalRuntimeError",
    "FetchError",
    "FetchMany",
    "Response",
    "WarcError",
    "WarcPage",
    "WarcRecords",
    "extract",
    "fetch",
    "fetch_many",
    "fetch_response",
    "read_warc",
]
